// The front door: dispatches the host's selectors; the start selector performs the whole run.
#include "plugin/EntryPoint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "engine/ToneController.h"
#include "host/Platform.h"
#include "host/PluginContext.h"
#include "host/ScriptParameters.h"

namespace {

constexpr int minimumSide = 6;

void prepareFilter(PluginContext& context) {
    ps::FilterRecord& fr = *context.filterRecord;
    const int width = fr.filterRect.right - fr.filterRect.left;
    const int height = fr.filterRect.bottom - fr.filterRect.top;
    if (width < minimumSide || height < minimumSide) {
        platform::showMessage("The image width and height must be greater than 5 pixels.");
        context.result = ps::userCanceledErr;
    }
    const std::int64_t outWidth = fr.outRect.right - fr.outRect.left;
    const std::int64_t outHeight = fr.outRect.bottom - fr.outRect.top;
    // 32767 x 32767 x 8 does not fit the field: ask for the most it can hold.
    fr.maxSpace = ps::int32(std::clamp<std::int64_t>(outWidth * outHeight * 8, INT32_MIN, INT32_MAX));
    fr.bufferSpace = 0;
}

// Leaves the host's record and the context as the start call must leave them, on every way
// out of it: buffers freed, requested rectangles zeroed, settings and controller deleted.
class StartCleanup {
public:
    StartCleanup(PluginContext& context, std::unique_ptr<ToneController>& controller)
        : context_(context), controller_(controller) {}
    StartCleanup(const StartCleanup&) = delete;
    StartCleanup& operator=(const StartCleanup&) = delete;
    ~StartCleanup() {
        context_.stopEndsRun = false;
        context_.freeImage(context_.dialogImage);
        context_.freeImage(context_.workImage);
        ps::FilterRecord& fr = *context_.filterRecord;
        fr.inRect = ps::Rect{};
        fr.outRect = ps::Rect{};
        fr.maskRect = ps::Rect{};
        context_.settings.reset();
        controller_.reset();
    }

private:
    PluginContext& context_;
    std::unique_ptr<ToneController>& controller_;
};

// Describes one of the host's buffers, or answers false when its layout is not one this
// module can exchange: at least three planes, 8 or 16 bits, rows without padding.
bool describeHostBuffer(ImageBuffer& image, void* data, ps::int32 rowBytes, int planes, int width, int height,
                        int bitsPerSample) {
    if (!data || planes < 3 || width <= 0 || height <= 0) return false;
    if (bitsPerSample != 8 && bitsPerSample != 16) return false;
    if (rowBytes != ps::int32(width) * planes * (bitsPerSample / 8)) return false;
    image.data = data;
    image.height = std::uint32_t(height);
    image.width = std::uint32_t(width);
    image.channels = std::uint32_t(planes);
    image.bitsPerSample = bitsPerSample;
    image.bgrOrder = 0;
    return true;
}

void startFilter(PluginContext& context) {
    ps::FilterRecord& fr = *context.filterRecord;
    std::unique_ptr<ToneController> controller;
    StartCleanup cleanup(context, controller);

    controller = std::make_unique<ToneController>();
    controller->attach(&context);
    context.settings = controller->createSettings();

    // The whole image in one piece: no tiling, no continue selector. The mask is requested
    // with it but never read.
    fr.inRect = fr.filterRect;
    fr.outRect = fr.filterRect;
    fr.maskRect = fr.filterRect;
    fr.inLoPlane = 0;
    fr.outLoPlane = 0;
    fr.inHiPlane = ps::int16(fr.planes - 1);
    fr.outHiPlane = ps::int16(fr.planes - 1);
    fr.inputRate = ps::fixedOne;
    fr.maskRate = ps::fixedOne;
    if (!fr.advanceState) {
        context.result = ps::paramErr;
        return;
    }
    // A host that cannot serve the request says so here; nothing is processed then.
    const ps::OSErr served = fr.advanceState();
    if (served != ps::noErr) {
        context.result = served;
        return;
    }

    const int height = fr.outRect.bottom - fr.outRect.top;
    const int width = fr.outRect.right - fr.outRect.left;
    const int planes = fr.planes;
    const int bits = planes > 0 && width > 0 ? int(fr.outRowBytes * 8 / (planes * width)) : 0;
    ImageBuffer input, output;
    if (!describeHostBuffer(input, fr.inData, fr.inRowBytes, planes, width, height, bits) ||
        !describeHostBuffer(output, fr.outData, fr.outRowBytes, planes, width, height, bits)) {
        context.result = (fr.inData && fr.outData) ? ps::filterBadMode : ps::paramErr;
        return;
    }

    const int dialogWanted = readScriptParameters(context);

    context.workImage = ImageBuffer{};
    context.workImage.height = std::uint32_t(height);
    context.workImage.width = std::uint32_t(width);
    context.workImage.channels = 4;
    context.workImage.bitsPerSample = 8;
    context.workImage.bgrOrder = 1;
    // Stopped while reading the host's pixels: nothing processed, written or recorded.
    if (context.convertImage(context.workImage, input) != 0) return;

    int stoppedWriting = 0;
    if (dialogWanted && controller->view) {
        context.allocateCopy(context.dialogImage, context.workImage);
        const auto* platformData = static_cast<const ps::PlatformData*>(fr.platformData);
        const int answer = controller->runDialog(platformData ? platformData->hwnd : 0);
        if (answer == 1)
            stoppedWriting = context.convertImage(output, context.dialogImage);
        else
            context.result = ps::userCanceledErr;
        context.freeImage(context.dialogImage);
    } else {
        // No dialog wanted, or none in this build: the filter runs once as it is set.
        context.stopEndsRun = true;
        controller->runWithoutDialog(context.workImage);
        context.stopEndsRun = false;
        if (context.result != ps::userCanceledErr) stoppedWriting = context.convertImage(output, context.workImage);
    }
    // An output written only in part must not be taken as the filter's result.
    if (stoppedWriting != 0) context.result = ps::userCanceledErr;

    writeScriptParameters(context);
}

}  // namespace

extern "C" LUMADRIFT_EXPORT void PS_CALL ENTRYPOINT(ps::int16 selector, void* record, std::intptr_t* /*data*/,
                                                    ps::int16* result) {
    ps::int16 code = ps::noErr;
    try {
        switch (selector) {
            case ps::filterSelectorAbout:  // record is an AboutRecord: not read
            case ps::filterSelectorParameters:
            case ps::filterSelectorContinue:
            case ps::filterSelectorFinish:
                break;
            case ps::filterSelectorPrepare:
            case ps::filterSelectorStart: {
                if (!record) {
                    code = ps::paramErr;
                    break;
                }
                PluginContext context(static_cast<ps::FilterRecord*>(record));
                if (selector == ps::filterSelectorPrepare)
                    prepareFilter(context);
                else
                    startFilter(context);
                code = context.result;
                break;
            }
            default:
                code = ps::filterBadParameters;
                break;
        }
    } catch (const std::bad_alloc&) {
        code = ps::memFullErr;
    } catch (...) {
        // Nothing the module throws is meant to reach the host; whatever did, the call failed.
        code = ps::paramErr;
    }
    if (result) *result = code;
}
