// Suggestions for mistyped settings keys: the table key at the smallest edit distance, when
// that distance is small for the length of the word.
#include "hostsettings/KeySuggestion.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

#include "settings/SettingsTable.h"

namespace hostsettings {

namespace {

// Edit distance of a and b, letters compared without case, when it is at most limit, and
// limit + 1 otherwise. Only cells within limit of the diagonal can lead to a distance within
// it, and a row with every cell over the limit ends the search: a preset full of unknown
// words costs little.
std::size_t distanceWithin(const std::string& a, const std::string& b, std::size_t limit) {
    const std::size_t over = limit + 1;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = std::min(j, over);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        const std::size_t lo = i > limit ? i - limit : 1, hi = std::min(b.size(), i + limit);
        if (lo > hi) return over;
        std::size_t diagonal = row[lo - 1];
        row[lo - 1] = lo == 1 ? std::min(i, over) : over;
        std::size_t least = row[lo - 1];
        for (std::size_t j = lo; j <= hi; ++j) {
            const std::size_t up = j == i + limit ? over : row[j];
            row[j] = std::min({up + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), over});
            diagonal = up;
            least = std::min(least, row[j]);
        }
        if (least > limit) return over;
    }
    return row[b.size()];
}

}  // namespace

std::string nearestKey(const std::string& key) {
    const auto lower = [](std::string t) {
        for (auto& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string a = lower(key);
    // Near enough to be a slip of the fingers, not a different word.
    const std::size_t allowed = std::max<std::size_t>(2, a.size() / 4);
    std::string best;
    std::size_t bestDistance = allowed + 1;
    for (const auto& d : settingsTable()) {
        const std::size_t distance = distanceWithin(a, lower(d.key), allowed);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = d.key;
        }
    }
    return best;
}

}  // namespace hostsettings
