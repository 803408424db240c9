// Our own declarations of the host filter API, written from the published binary facts
// (field order, types, offsets, packing, calling conventions). Only fixed-width types are
// used so that a native 64-bit Linux build sees exactly the Win64 layout and the i686 build
// the Win32 layout; static_asserts pin every field the module or a host of ours touches.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows several calling conventions coexist, and they disagree on who clears the stack
// and where arguments go. Each function pointer below carries this macro so that both sides agree;
// elsewhere it is empty and the platform's default applies.
#define PS_CALL __cdecl
#else
#define PS_CALL
#endif

namespace ps {

using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using Boolean = std::uint8_t;  // callers may rely on the low byte only
using OSErr = std::int16_t;
using OSType = std::uint32_t;
using DescriptorKeyID = std::uint32_t;
using DescType = std::uint32_t;
using DescriptorUnitID = std::uint32_t;
using DescriptorEnumID = std::uint32_t;
using Fixed = std::int32_t;
using Handle = void*;
using Ptr = char*;
using PIDescriptorHandle = Handle;
using PIReadDescriptor = void*;
using PIWriteDescriptor = void*;
using Str255 = unsigned char[256];

// The first character lands in the top byte, so fourCC("TEXT") is 0x54455854 on every machine. The
// array reference takes exactly four characters plus the terminator, and other literal lengths do
// not compile. Going through uint8_t keeps a signed char above 127 from spreading ones over the
// higher bytes.
constexpr uint32 fourCC(const char (&c)[5]) {
    return (uint32(std::uint8_t(c[0])) << 24) | (uint32(std::uint8_t(c[1])) << 16) | (uint32(std::uint8_t(c[2])) << 8) |
           uint32(std::uint8_t(c[3]));
}

// Selectors
constexpr int16 filterSelectorAbout = 0;
// From this selector on, the record argument is a FilterRecord; the selector has to be looked at
// before the pointer is cast.
constexpr int16 filterSelectorParameters = 1;
constexpr int16 filterSelectorPrepare = 2;
constexpr int16 filterSelectorStart = 3;
constexpr int16 filterSelectorContinue = 4;
constexpr int16 filterSelectorFinish = 5;

// Result codes
constexpr OSErr noErr = 0;
constexpr OSErr paramErr = -50;
constexpr OSErr memFullErr = -108;
constexpr OSErr nilHandleErr = -109;
constexpr OSErr userCanceledErr = -128;
// These two still fit the 16 bits of OSErr, whose lowest value is -32768.
constexpr OSErr filterBadParameters = -30100;
constexpr OSErr filterBadMode = -30101;

// playInfo / recordInfo
constexpr int16 plugInDialogDontDisplay = 0;
constexpr int16 plugInDialogDisplay = 1;
constexpr int16 plugInDialogSilent = 2;
// The recordInfo names reuse the numbers 0 to 2 of the playInfo names above: 1 means Display in
// one field and Required in the other, so the two sets must not be mixed.
constexpr int16 plugInDialogOptional = 0;
constexpr int16 plugInDialogRequired = 1;
constexpr int16 plugInDialogNone = 2;

constexpr int16 kCurrentDescriptorParametersVersion = 0;
constexpr int16 kCurrentReadDescriptorProcsVersion = 0;
// Equals the number of function pointers in ReadDescriptorProcs; the count for the write suite,
// 16, and for the handle suite, 8, match their structs in the same way. Adding a slot means
// changing the count and the size check together.
constexpr int16 kCurrentReadDescriptorProcsCount = 18;
constexpr int16 kCurrentWriteDescriptorProcsVersion = 0;
constexpr int16 kCurrentWriteDescriptorProcsCount = 16;
constexpr int16 kCurrentHandleProcsVersion = 1;
constexpr int16 kCurrentHandleProcsCount = 8;

constexpr DescType typeChar = fourCC("TEXT");
constexpr DescType typeNull = fourCC("null");
constexpr DescType typeInteger = fourCC("long");
constexpr DescType typeFloat = fourCC("doub");

constexpr Fixed fixedOne = 0x10000;

// The vertical part comes first, so Point{30, 40} means v = 30 and h = 40, the reverse of the
// usual x, y order.
struct Point {
    int16 v;
    int16 h;
};
// An edge cannot go beyond 32767; a larger coordinate would be cut when narrowed to int16.
struct Rect {  // not the Win32 RECT: 16-bit, top/left/bottom/right
    int16 top;
    int16 left;
    int16 bottom;
    int16 right;
};
// Six bytes with 2-byte alignment. Two of these in a row leave FilterRecord at offset 42 (54 in 64
// bits), so two bytes of padding precede maxSpace.
struct PSRGBColor {
    uint16 red, green, blue;
};
using FilterColor = std::uint8_t[4];
struct PlugInMonitor {
    Fixed gamma, redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY, ambient;
};

using TestAbortProc = Boolean(PS_CALL*)();
using ProgressProc = void(PS_CALL*)(int32 done, int32 total);
using AdvanceStateProc = OSErr(PS_CALL*)();
using GenericProc = void(PS_CALL*)();

// The first member is the owner window handle; the record points to this struct.
struct PlatformData {
    // An integer of pointer width, so the header needs no Win32 types and the struct has the same
    // size in a Linux build of the same width.
    std::intptr_t hwnd;
};

// Handle suite (natural alignment)
struct HandleProcs {
    // The two 16-bit fields take four bytes; in 64 bits four more bytes of padding follow, which
    // puts the first pointer at 8 instead of 4.
    int16 handleProcsVersion;
    int16 numHandleProcs;
    Handle(PS_CALL* newProc)(int32 size);
    void(PS_CALL* disposeProc)(Handle h);
    int32(PS_CALL* getSizeProc)(Handle h);
    OSErr(PS_CALL* setSizeProc)(Handle h, int32 newSize);
    // A Handle is opaque, and its bytes are reached through the pointer this answers. Each lock is
    // to be paired with unlockProc before the handle is resized or disposed of.
    Ptr(PS_CALL* lockProc)(Handle h, Boolean moveHigh);
    void(PS_CALL* unlockProc)(Handle h);
    void(PS_CALL* recoverSpaceProc)(int32 size);
    void(PS_CALL* disposeRegularHandleProc)(Handle h);
};

// Descriptor read suite (natural alignment). Slots the module never calls are typed as
// generic pointers: only their presence and position matter to it.
struct ReadDescriptorProcs {
    int16 readDescriptorProcsVersion;
    int16 numReadDescriptorProcs;
    PIReadDescriptor(PS_CALL* openReadDescriptorProc)(PIDescriptorHandle, DescriptorKeyID* keyArray);
    OSErr(PS_CALL* closeReadDescriptorProc)(PIReadDescriptor);
    // The key, its type and its flags come back through the pointers, while the return value tells
    // whether there was a key. Its type then decides which get procedure fits the value.
    Boolean(PS_CALL* getKeyProc)(PIReadDescriptor, DescriptorKeyID* key, DescType* type, int32* flags);
    OSErr(PS_CALL* getIntegerProc)(PIReadDescriptor, int32*);
    OSErr(PS_CALL* getFloatProc)(PIReadDescriptor, double*);
    GenericProc getUnitFloatProc;
    GenericProc getBooleanProc;
    GenericProc getTextProc;
    GenericProc getAliasProc;
    GenericProc getEnumeratedProc;
    GenericProc getClassProc;
    GenericProc getSimpleReferenceProc;
    GenericProc getObjectProc;
    GenericProc getCountProc;
    // A Str255 is a length byte followed by up to 255 characters, without a terminating zero, so
    // dest must point to a full 256 bytes.
    OSErr(PS_CALL* getStringProc)(PIReadDescriptor, Str255* dest);
    GenericProc getPinnedIntegerProc;
    GenericProc getPinnedFloatProc;
    GenericProc getPinnedUnitFloatProc;
};

// Descriptor write suite (natural alignment)
struct WriteDescriptorProcs {
    int16 writeDescriptorProcsVersion;
    int16 numWriteDescriptorProcs;
    PIWriteDescriptor(PS_CALL* openWriteDescriptorProc)();
    // Closing is what yields the finished descriptor: it comes back through newDescriptor, not as
    // the return value, which is only an error code.
    OSErr(PS_CALL* closeWriteDescriptorProc)(PIWriteDescriptor, PIDescriptorHandle* newDescriptor);
    OSErr(PS_CALL* putIntegerProc)(PIWriteDescriptor, DescriptorKeyID, int32);
    // The double goes by address, unlike the integer above, so the caller needs a variable to
    // point to.
    OSErr(PS_CALL* putFloatProc)(PIWriteDescriptor, DescriptorKeyID, const double*);
    GenericProc putUnitFloatProc;
    GenericProc putBooleanProc;
    GenericProc putTextProc;
    GenericProc putAliasProc;
    GenericProc putEnumeratedProc;
    GenericProc putClassProc;
    GenericProc putSimpleReferenceProc;
    GenericProc putObjectProc;
    GenericProc putCountProc;
    // Takes the same length-first form as getStringProc; a C string passed here would have its
    // first character read as the length.
    OSErr(PS_CALL* putStringProc)(PIWriteDescriptor, DescriptorKeyID, const unsigned char* str);
    GenericProc putScopedClassProc;
    GenericProc putScopedObjectProc;
};

// Stands outside the packed region below, so natural alignment applies: three 16-bit fields end at
// 6 and two bytes of padding bring descriptor to 8 in both builds.
struct PIDescriptorParameters {
    int16 descriptorParametersVersion;
    int16 playInfo;
    int16 recordInfo;
    PIDescriptorHandle descriptor;
    WriteDescriptorProcs* writeDescriptorProcs;
    ReadDescriptorProcs* readDescriptorProcs;
};

#pragma pack(push, 4)
// Packed to 4 bytes, so in 64 bits a pointer may sit at an offset that is not a multiple of 8,
// such as outData at 100. Read and write these fields through the struct; code that takes a
// field's address may not assume 8-byte alignment. Fields must keep their order and types, because
// the host fills the same bytes.
struct FilterRecord {
    int32 serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters;
    Point imageSize;
    int16 planes;
    Rect filterRect;
    PSRGBColor background;
    PSRGBColor foreground;
    int32 maxSpace;
    int32 bufferSpace;
    Rect inRect;
    int16 inLoPlane;
    int16 inHiPlane;
    Rect outRect;
    int16 outLoPlane;
    int16 outHiPlane;
    void* inData;
    int32 inRowBytes;
    void* outData;
    int32 outRowBytes;
    // Three single bytes and one byte of padding precede maskRect, which needs an even offset.
    Boolean isFloating;
    Boolean haveMask;
    Boolean autoMask;
    Rect maskRect;
    void* maskData;
    int32 maskRowBytes;
    FilterColor backColor;
    FilterColor foreColor;
    OSType hostSig;
    GenericProc hostProc;
    int16 imageMode;
    Fixed imageHRes;
    Fixed imageVRes;
    Point floatCoord;
    Point wholeSize;
    PlugInMonitor monitor;
    void* platformData;
    // Suites left as void pointers only hold their place here; using one needs a struct declared
    // for it first.
    void* bufferProcs;
    void* resourceProcs;
    GenericProc processEvent;
    GenericProc displayPixels;
    HandleProcs* handleProcs;
    Boolean supportsDummyChannels;
    Boolean supportsAlternateLayouts;
    int16 wantLayout;
    int16 filterCase;
    int16 dummyPlaneValue;
    void* premiereHook;
    AdvanceStateProc advanceState;
    Boolean supportsAbsolute;
    Boolean wantsAbsolute;
    GenericProc getPropertyObsolete;
    Boolean cannotUndo;
    Boolean supportsPadding;
    int16 inputPadding;
    int16 outputPadding;
    int16 maskPadding;
    char samplingSupport;
    char reservedByte;
    Fixed inputRate;
    Fixed maskRate;
    GenericProc colorServices;
    int16 inLayerPlanes;
    int16 inTransparencyMask;
    int16 inLayerMasks;
    int16 inInvertedLayerMasks;
    int16 inNonLayerPlanes;
    int16 outLayerPlanes;
    int16 outTransparencyMask;
    int16 outLayerMasks;
    int16 outInvertedLayerMasks;
    int16 outNonLayerPlanes;
    int16 absLayerPlanes;
    int16 absTransparencyMask;
    int16 absLayerMasks;
    int16 absInvertedLayerMasks;
    int16 absNonLayerPlanes;
    int16 inPreDummyPlanes;
    int16 inPostDummyPlanes;
    int16 outPreDummyPlanes;
    int16 outPostDummyPlanes;
    int32 inColumnBytes;
    int32 inPlaneBytes;
    int32 outColumnBytes;
    int32 outPlaneBytes;
    void* imageServicesProcs;
    void* propertyProcs;
    int16 inTileHeight;
    int16 inTileWidth;
    Point inTileOrigin;
    int16 absTileHeight;
    int16 absTileWidth;
    Point absTileOrigin;
    int16 outTileHeight;
    int16 outTileWidth;
    Point outTileOrigin;
    int16 maskTileHeight;
    int16 maskTileWidth;
    Point maskTileOrigin;
    PIDescriptorParameters* descriptorParameters;
    Str255* errorString;
    void* channelPortProcs;
    void* documentInfo;
    void* sSPBasic;
    void* plugInRef;
    int32 depth;
    Handle iCCprofileData;
    int32 iCCprofileSize;
    int32 canUseICCProfiles;
    int32 hasImageScrap;
    void* bigDocumentData;
    void* input3DScene;
    void* output3DScene;
    // One byte, then three of padding: the handle after it is at 416 in 32 bits and 532 in 64
    // bits.
    Boolean createNewLayer;
    Handle iCCWorkingProfileData;
    int32 iCCWorkingProfileSize;
    int64 bufferSpace64;
    int64 maxSpace64;
    Boolean allowOverrangeColors;
    // Ends at byte 486 in 32 bits and 606 in 64 bits; rounding up to the packing of 4 gives the
    // sizes 488 and 608 checked below.
    char reserved[45];
};
#pragma pack(pop)

// The single exported function of a filter module.
using PluginEntry = void(PS_CALL*)(int16 selector, void* record, std::intptr_t* data, int16* result);

// ---- layout checks -------------------------------------------------------------------
#define PS_AT(T, f, w32, w64) static_assert(offsetof(T, f) == (sizeof(void*) == 4 ? (w32) : (w64)), #T "." #f)

// The same offset in both builds shows that the packing works: with natural alignment a 64-bit
// pointer after one int32 would move to 8 and this check would fail.
PS_AT(FilterRecord, abortProc, 4, 4);
// From here the two columns drift apart by four bytes for each pointer passed, less whatever
// padding absorbs.
PS_AT(FilterRecord, progressProc, 8, 12);
PS_AT(FilterRecord, imageSize, 16, 28);
PS_AT(FilterRecord, planes, 20, 32);
PS_AT(FilterRecord, filterRect, 22, 34);
PS_AT(FilterRecord, maxSpace, 44, 56);
PS_AT(FilterRecord, bufferSpace, 48, 60);
PS_AT(FilterRecord, inRect, 52, 64);
PS_AT(FilterRecord, inLoPlane, 60, 72);
PS_AT(FilterRecord, inHiPlane, 62, 74);
PS_AT(FilterRecord, outRect, 64, 76);
PS_AT(FilterRecord, outLoPlane, 72, 84);
PS_AT(FilterRecord, outHiPlane, 74, 86);
PS_AT(FilterRecord, inData, 76, 88);
PS_AT(FilterRecord, inRowBytes, 80, 96);
PS_AT(FilterRecord, outData, 84, 100);
PS_AT(FilterRecord, outRowBytes, 88, 108);
PS_AT(FilterRecord, maskRect, 96, 116);
PS_AT(FilterRecord, hostSig, 120, 144);
PS_AT(FilterRecord, imageMode, 128, 156);
PS_AT(FilterRecord, wholeSize, 144, 172);
PS_AT(FilterRecord, platformData, 188, 216);
PS_AT(FilterRecord, handleProcs, 208, 256);
PS_AT(FilterRecord, filterCase, 216, 268);
PS_AT(FilterRecord, advanceState, 224, 280);
PS_AT(FilterRecord, inputRate, 248, 312);
PS_AT(FilterRecord, maskRate, 252, 316);
PS_AT(FilterRecord, inNonLayerPlanes, 268, 336);
PS_AT(FilterRecord, inPlaneBytes, 304, 372);
PS_AT(FilterRecord, descriptorParameters, 356, 432);
PS_AT(FilterRecord, errorString, 360, 440);
PS_AT(FilterRecord, depth, 380, 480);
PS_AT(FilterRecord, bufferSpace64, 424, 544);
PS_AT(FilterRecord, maxSpace64, 432, 552);
static_assert(sizeof(FilterRecord) == (sizeof(void*) == 4 ? 488 : 608), "FilterRecord size");

PS_AT(PIDescriptorParameters, descriptor, 8, 8);
PS_AT(PIDescriptorParameters, writeDescriptorProcs, 12, 16);
PS_AT(PIDescriptorParameters, readDescriptorProcs, 16, 24);
static_assert(sizeof(PIDescriptorParameters) == (sizeof(void*) == 4 ? 20 : 32), "descriptor parameters size");

PS_AT(ReadDescriptorProcs, openReadDescriptorProc, 4, 8);
PS_AT(ReadDescriptorProcs, closeReadDescriptorProc, 8, 16);
PS_AT(ReadDescriptorProcs, getKeyProc, 12, 24);
// The fifteenth pointer of the suite: 4 + 14 * 4 = 60 and 8 + 14 * 8 = 120. A generic slot dropped
// or added before it would make the module call the wrong procedure, and this check catches that.
PS_AT(ReadDescriptorProcs, getStringProc, 60, 120);
static_assert(sizeof(ReadDescriptorProcs) == (sizeof(void*) == 4 ? 76 : 152), "read suite size");

PS_AT(WriteDescriptorProcs, openWriteDescriptorProc, 4, 8);
PS_AT(WriteDescriptorProcs, closeWriteDescriptorProc, 8, 16);
PS_AT(WriteDescriptorProcs, putStringProc, 56, 112);
// The header plus sixteen pointers: 4 + 16 * 4 = 68 and 8 + 16 * 8 = 136.
static_assert(sizeof(WriteDescriptorProcs) == (sizeof(void*) == 4 ? 68 : 136), "write suite size");

PS_AT(HandleProcs, newProc, 4, 8);
PS_AT(HandleProcs, disposeProc, 8, 16);
PS_AT(HandleProcs, getSizeProc, 12, 24);
PS_AT(HandleProcs, setSizeProc, 16, 32);
PS_AT(HandleProcs, disposeRegularHandleProc, 32, 64);
static_assert(sizeof(HandleProcs) == (sizeof(void*) == 4 ? 36 : 72), "handle suite size");

// These hold no pointers, so their sizes are the same in both builds.
static_assert(sizeof(Rect) == 8 && sizeof(Point) == 4 && sizeof(PlugInMonitor) == 40, "primitive sizes");
#undef PS_AT

}  // namespace ps
