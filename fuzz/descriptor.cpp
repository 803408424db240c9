// Descriptor replay through the host side's descriptor suite: fuzzed keys, types, lengths
// and values, with or without the suites, with procedures missing or the wrong version.
// Property: the run ends with a result and no crash; a run that succeeded with the whole
// suite records every scripting key once, in the scripting order, as text of at most 254
// characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "plugin/EntryPoint.h"
#include "hostside/HostSession.h"
#include "settings/SettingsTable.h"

namespace {

// What the host withholds from the module this run.
struct Faults {
    std::uint32_t readMissing = 0, writeMissing = 0;  // bit i: procedure slot i is null
    std::uint8_t handleMissing = 0;
    std::int16_t readVersion = 0, readCount = 0, writeVersion = 0, writeCount = 0;
    bool any() const {
        return readMissing || writeMissing || handleMissing || readVersion || writeVersion || readCount || writeCount;
    }
};
Faults faults;

// Procedure slots follow the two 16-bit fields, one pointer each.
template <class Procs>
void clearSlots(Procs& procs, std::size_t first, std::uint32_t mask, int slots) {
    for (int i = 0; i < slots; ++i) {
        if (!(mask >> i & 1)) continue;
        void* none = nullptr;
        std::memcpy(reinterpret_cast<char*>(&procs) + first + std::size_t(i) * sizeof(void*), &none, sizeof none);
    }
}

// The module sees copies of the host's suites with the faults applied; the host's own
// suites are given back afterwards.
void PS_CALL faultyEntry(ps::int16 selector, void* record, std::intptr_t* data, ps::int16* result) {
    auto* r = static_cast<ps::FilterRecord*>(record);
    ps::PIDescriptorParameters* p = r->descriptorParameters;
    ps::ReadDescriptorProcs* hostRead = p ? p->readDescriptorProcs : nullptr;
    ps::WriteDescriptorProcs* hostWrite = p ? p->writeDescriptorProcs : nullptr;
    ps::HandleProcs* hostHandles = r->handleProcs;
    ps::ReadDescriptorProcs read{};
    ps::WriteDescriptorProcs write{};
    ps::HandleProcs handles{};
    if (hostRead) {
        read = *hostRead;
        read.readDescriptorProcsVersion += faults.readVersion;
        read.numReadDescriptorProcs -= faults.readCount;
        clearSlots(read, offsetof(ps::ReadDescriptorProcs, openReadDescriptorProc), faults.readMissing, 18);
        p->readDescriptorProcs = &read;
    }
    if (hostWrite) {
        write = *hostWrite;
        write.writeDescriptorProcsVersion += faults.writeVersion;
        write.numWriteDescriptorProcs -= faults.writeCount;
        clearSlots(write, offsetof(ps::WriteDescriptorProcs, openWriteDescriptorProc), faults.writeMissing, 16);
        p->writeDescriptorProcs = &write;
    }
    if (hostHandles) {
        handles = *hostHandles;
        clearSlots(handles, offsetof(ps::HandleProcs, newProc), faults.handleMissing, 8);
        r->handleProcs = &handles;
    }
    ENTRYPOINT(selector, record, data, result);
    if (hostRead) p->readDescriptorProcs = hostRead;
    if (hostWrite) p->writeDescriptorProcs = hostWrite;
    if (hostHandles) r->handleProcs = hostHandles;
}

const ps::DescType types[] = {ps::typeChar,       ps::typeInteger,    ps::typeFloat,     ps::typeNull,
                              ps::fourCC("bool"), ps::fourCC("enum"), ps::fourCC("UntF")};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t offers = in.byte();
    faults = {};
    if (offers & 8) {
        faults.readMissing = in.u32() & 0x3ffff;
        faults.writeMissing = in.u32() & 0xffff;
        faults.handleMissing = in.byte();
        faults.readVersion = std::int16_t(in.byte() % 3 == 0 ? 1 : 0);
        faults.readCount = std::int16_t(in.byte() % 3 == 0 ? 1 : 0);
        faults.writeVersion = std::int16_t(in.byte() % 3 == 0 ? 1 : 0);
        faults.writeCount = std::int16_t(in.byte() % 3 == 0 ? 1 : 0);
    }

    hostside::HostSession s(faults.any() ? &faultyEntry : &ENTRYPOINT);
    s.setImage(6 + in.byte() % 11, 6 + in.byte() % 7, (offers & 16) ? 4 : 3, (offers & 32) ? 16 : 8);
    for (std::size_t i = 0; i < s.imageBytes(); ++i) s.inputData()[i] = std::uint8_t(i * 37 + 11);
    s.setDescriptorSuites(!(offers & 1));
    s.setHandleSuite(!(offers & 2));
    s.setPlayInfo(ps::int16(in.byte() % 3));
    s.setRecordInfo(ps::int16(in.byte() % 3));

    const auto order = scriptingOrder();
    if (!(offers & 4)) {
        hostside::Descriptor d;
        while (in.left() > 0 && d.size() < 64) {
            const std::uint8_t pick = in.byte();
            hostside::DescriptorEntry e;
            const SettingDef* def = findSetting(order[pick % order.size()]);
            e.key = pick < 224 && def ? def->scriptCode : in.u32();
            e.type = in.byte() < 200 ? ps::typeChar : types[in.byte() % std::size(types)];
            e.value = in.bytes(in.byte());
            d.push_back(std::move(e));
        }
        s.setReplayDescriptor(std::move(d));
    } else {
        s.setReplayDescriptor(std::nullopt);
    }

    const ps::int16 result = s.run();
    if (result != 0 || (offers & 1) || faults.any()) return 0;
    const auto& recorded = s.recordedDescriptor();
    if (!recorded) fuzz::violated("a run with the whole suite recorded nothing");
    if (recorded->size() != order.size()) fuzz::violated("recorded " + std::to_string(recorded->size()) + " keys");
    for (std::size_t i = 0; i < order.size(); ++i) {
        const hostside::DescriptorEntry& e = (*recorded)[i];
        if (e.key != findSetting(order[i])->scriptCode) fuzz::violated(std::string("key out of order at ") + order[i]);
        if (e.type != ps::typeChar || e.value.size() > 254) fuzz::violated(std::string("bad record of ") + order[i]);
    }
    return 0;
}
