// The indexed forwarding table, kept as rows {number, module, function} and
// laid out by number at compile time.
#include "primitives/forwarding.h"

#include <array>

#include "primitives/namedfunctions.h"
#include "primitives/routines.h"

namespace {

// Turns a primitive number into a call of a module function. The rows are spread at compile time
// into an array indexed by number, and primitiveForwarded uses primIndex to pick an entry. The
// first call of a number asks namedFunctionLookup for the address; the outcome is kept in two
// arrays parallel to the table, so later calls skip the search. Flushing puts these arrays back to
// their starting state, after which the next call searches again.
struct ForwardingRow {
  uint32_t number;
  const char *module;
  const char *function;
};

// These constants are handed unchanged to namedFunctionLookup as module names, so each has to
// match the name the lookup knows the module by.
constexpr const char *BitBlt = "ZuzOdaDededi";
constexpr const char *Joystick = "JoystickTabletPlugin";
constexpr const char *File = "FilePlugin";
constexpr const char *Sound = "SoundPlugin";
constexpr const char *Synthesis = "ZevezOreverudadOvavar";
constexpr const char *Socket = "SocketPlugin";
constexpr const char *Miscellaneous = "DeviVudevadadEderad";
constexpr const char *Serial = "SerialPlugin";
constexpr const char *Midi = "MIDIPlugin";
constexpr const char *AsyncFile = "AsynchFilePlugin";
constexpr const char *Adpcm = "ADPCMCodecPlugin";

// A row takes effect only when primitives/primitiveTable.cpp also routes its number to
// primitiveForwarded; a number routed there without a row here fails. The two lists therefore have
// to change together. Order does not matter for the lookup, since layOut places each row by its
// number.
constexpr ForwardingRow Rows[] = {
    {96, BitBlt, "primitiveCopyBits"},
    {104, BitBlt, "primitiveDrawLoop"},
    {146, Joystick, "primitiveReadJoystick"},
    {147, BitBlt, "primitiveWarpBits"},
    {150, File, "primitiveFileAtEnd"},
    {151, File, "primitiveFileClose"},
    {152, File, "primitiveFileGetPosition"},
    {153, File, "primitiveFileOpen"},
    {154, File, "primitiveFileRead"},
    {155, File, "primitiveFileSetPosition"},
    {156, File, "primitiveFileDelete"},
    {157, File, "primitiveFileSize"},
    {158, File, "primitiveFileWrite"},
    {159, File, "primitiveFileRename"},
    {160, File, "primitiveDirectoryCreate"},
    {161, File, "primitiveDirectoryDelimitor"},
    {162, File, "primitiveDirectoryLookup"},
    {163, File, "primitiveDirectoryDelete"},
    {164, File, "primitiveDirectoryGetMacTypeAndCreator"},
    {169, File, "primitiveDirectorySetMacTypeAndCreator"},
    {170, Sound, "primitiveSoundStart"},
    {171, Sound, "primitiveSoundStartWithSemaphore"},
    {172, Sound, "primitiveSoundStop"},
    {173, Sound, "primitiveSoundAvailableSpace"},
    {174, Sound, "primitiveSoundPlaySamples"},
    {175, Sound, "primitiveSoundPlaySilence"},
    {176, Synthesis, "primitiveWaveTableSoundMix"},
    {177, Synthesis, "primitiveFMSoundMix"},
    {178, Synthesis, "primitivePluckedSoundMix"},
    {179, Synthesis, "primitiveSampledSoundMix"},
    {180, Synthesis, "primitiveMixFMSound"},
    {181, Synthesis, "primitiveMixPluckedSound"},
    {182, Synthesis, "primitiveOldSampledSoundMix"},
    {183, Synthesis, "primitiveApplyReverb"},
    {184, Synthesis, "primitiveMixLoopedSampledSound"},
    {185, Synthesis, "primitiveMixSampledSound"},
    {189, Sound, "primitiveSoundInsertSamples"},
    {190, Sound, "primitiveSoundStartRecording"},
    {191, Sound, "primitiveSoundStopRecording"},
    {192, Sound, "primitiveSoundGetRecordingSampleRate"},
    {193, Sound, "primitiveSoundRecordSamples"},
    {194, Sound, "primitiveSoundSetRecordLevel"},
    {200, Socket, "primitiveInitializeNetwork"},
    {201, Socket, "primitiveResolverStartNameLookup"},
    {202, Socket, "primitiveResolverNameLookupResult"},
    {203, Socket, "primitiveResolverStartAddressLookup"},
    {204, Socket, "primitiveResolverAddressLookupResult"},
    {205, Socket, "primitiveResolverAbortLookup"},
    {206, Socket, "primitiveResolverLocalAddress"},
    {207, Socket, "primitiveResolverStatus"},
    {208, Socket, "primitiveResolverError"},
    {209, Socket, "primitiveSocketCreate"},
    {210, Socket, "primitiveSocketDestroy"},
    {211, Socket, "primitiveSocketConnectionStatus"},
    {212, Socket, "primitiveSocketError"},
    {213, Socket, "primitiveSocketLocalAddress"},
    {214, Socket, "primitiveSocketLocalPort"},
    {215, Socket, "primitiveSocketRemoteAddress"},
    {216, Socket, "primitiveSocketRemotePort"},
    {217, Socket, "primitiveSocketConnectToPort"},
    {218, Socket, "primitiveSocketListenWithOrWithoutBacklog"},
    {219, Socket, "primitiveSocketCloseConnection"},
    {220, Socket, "primitiveSocketAbortConnection"},
    {221, Socket, "primitiveSocketReceiveDataBufCount"},
    {222, Socket, "primitiveSocketReceiveDataAvailable"},
    {223, Socket, "primitiveSocketSendDataBufCount"},
    {224, Socket, "primitiveSocketSendDone"},
    {225, Socket, "primitiveSocketAccept"},
    {234, Miscellaneous, "primitiveDecompressFromByteArray"},
    {235, Miscellaneous, "primitiveCompareString"},
    {236, Miscellaneous, "primitiveConvert8BitSigned"},
    {237, Miscellaneous, "primitiveCompressToByteArray"},
    {238, Serial, "primitiveSerialPortOpen"},
    {239, Serial, "primitiveSerialPortClose"},
    {240, Serial, "primitiveSerialPortWrite"},
    {241, Serial, "primitiveSerialPortRead"},
    {243, Miscellaneous, "primitiveTranslateStringWithTable"},
    {244, Miscellaneous, "primitiveFindFirstInString"},
    {245, Miscellaneous, "primitiveIndexOfAsciiInString"},
    {246, Miscellaneous, "primitiveFindSubstring"},
    {521, Midi, "primitiveMIDIClosePort"},
    {522, Midi, "primitiveMIDIGetClock"},
    {523, Midi, "primitiveMIDIGetPortCount"},
    {524, Midi, "primitiveMIDIGetPortDirectionality"},
    {525, Midi, "primitiveMIDIGetPortName"},
    {526, Midi, "primitiveMIDIOpenPort"},
    {527, Midi, "primitiveMIDIParameterGetOrSet"},
    {528, Midi, "primitiveMIDIRead"},
    {529, Midi, "primitiveMIDIWrite"},
    {540, AsyncFile, "primitiveAsyncFileClose"},
    {541, AsyncFile, "primitiveAsyncFileOpen"},
    {542, AsyncFile, "primitiveAsyncFileReadResult"},
    {543, AsyncFile, "primitiveAsyncFileReadStart"},
    {544, AsyncFile, "primitiveAsyncFileWriteResult"},
    {545, AsyncFile, "primitiveAsyncFileWriteStart"},
    {548, Joystick, "primitiveGetTabletParameters"},
    {549, Joystick, "primitiveReadTablet"},
    {550, Adpcm, "primitiveDecodeMono"},
    {551, Adpcm, "primitiveDecodeStereo"},
    {552, Adpcm, "primitiveEncodeMono"},
    {553, Adpcm, "primitiveEncodeStereo"},
};

// One more than the highest number, so that MaxPrimitiveIndex itself is a valid index.
constexpr uint32_t TableSize = MaxPrimitiveIndex + 1;

// Runs during compilation because Table is constexpr. A row numbered above MaxPrimitiveIndex would
// index outside the array, which a constant expression may not do, so the build stops instead of
// memory being overwritten.
constexpr std::array<ForwardedFunction, TableSize> layOut() {
  // The empty braces set every pointer to null, and a null module is what marks a number as not
  // forwarded.
  std::array<ForwardedFunction, TableSize> table{};
  // If two rows had the same number, the later one would silently replace the earlier. Row 154,
  // for example, fills table[154] with FilePlugin and primitiveFileRead.
  for (const ForwardingRow &row : Rows) table[row.number] = {row.module, row.function};
  return table;
}

constexpr std::array<ForwardedFunction, TableSize> Table = layOut();

// A miss is remembered too, so that a module that cannot be had is not
// searched for on every call.
enum class Binding : uint8_t { Unknown, Found, Missing };
// Holds a meaningful address only where binding says Found; it is null for both Unknown and
// Missing, which is why the state needs an array of its own.
NamedFunction cachedFunction[TableSize];
// Static storage starts out as zero, which is Binding::Unknown, so no setup call is needed before
// the first resolve.
Binding binding[TableSize];

// Answers the function for a number, or null when there is none. The index must be below
// TableSize; primitiveForwarded checks that before calling.
NamedFunction resolve(uint32_t index) {
  if (binding[index] == Binding::Unknown) {
    const ForwardedFunction &row = Table[index];
    // A number without a row never reaches the lookup; it becomes Missing like a function that was
    // not found.
    void *address = row.module ? namedFunctionLookup(row.module, row.function) : nullptr;
    cachedFunction[index] = asNamedFunction(address);
    // From here on the number is settled: even if the module becomes available later, a Missing
    // entry stays null until flushForwardingCaches runs.
    binding[index] = address ? Binding::Found : Binding::Missing;
  }
  return cachedFunction[index];
}

}  // namespace

// Reads only the compile-time table, so it neither loads a module nor changes a binding. An index
// beyond the table gets the same pair of nulls as a number without a row.
ForwardedFunction forwardedFunction(uint32_t index) {
  return index < TableSize ? Table[index] : ForwardedFunction{nullptr, nullptr};
}

// Counts rows, not table slots, so it stays right only while no number appears twice in Rows.
uint32_t forwardedFunctionCount() { return sizeof Rows / sizeof Rows[0]; }

// flushExternalPrimitives calls this along with clearing its own table, so both kinds of
// remembered addresses go together. An address kept after its module was unloaded would point at
// code that is gone.
void flushForwardingCaches() {
  for (uint32_t i = 0; i < TableSize; i++) {
    cachedFunction[i] = nullptr;
    // Resetting the state is what brings about a new search; clearing the address alone would
    // leave a Found entry answering null.
    binding[i] = Binding::Unknown;
  }
}

// One routine serves all forwarded numbers, so it has to learn from primIndex which one was
// called. For 154 it resolves FilePlugin's primitiveFileRead and calls it with the stack
// untouched.
void primitiveForwarded() {
  uint32_t index = static_cast<uint32_t>(primIndex);
  // A negative primIndex becomes a very large unsigned value, so this single comparison rejects it
  // too.
  NamedFunction function = index < TableSize ? resolve(index) : nullptr;
  if (!function) return primFail();
  // The function reports its own failure through primOk, which dispatchPrimitive set to 1
  // beforehand, so nothing is checked after the call.
  function();
}
