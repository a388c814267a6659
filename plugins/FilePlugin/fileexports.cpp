// The file module's exports: its entry points and its primitives.
#include "plugins/FilePlugin/filemodule.h"
#include "plugins/builtinmodules.h"

// The null pair ends the list, so new entries go above it. fileSetInterpreter has to store the
// proxy before the others are used: fileInitialiseModule reads the clock through it, and the
// primitives check and answer through it. fileInitialiseModule then sets the run stamp, and
// fileShutdownModule closes the records and the kept directory search. fileModuleUnloaded and
// setMacFileTypeAndCreator only answer 1. The primitives take no C parameters and find their
// arguments on the image's stack, so each must check the argument count for itself.
const BuiltinExport FilePluginExports[] = {
    {"setInterpreter", exportAddress(fileSetInterpreter)},
    {"getModuleName", exportAddress(fileModuleName)},
    {"initialiseModule", exportAddress(fileInitialiseModule)},
    {"shutdownModule", exportAddress(fileShutdownModule)},
    {"moduleUnloaded", exportAddress(fileModuleUnloaded)},
    {"setMacFileTypeAndCreator", exportAddress(setMacFileTypeAndCreator)},
    {"primitiveFileOpen", exportAddress(primitiveFileOpen)},
    {"primitiveFileClose", exportAddress(primitiveFileClose)},
    {"primitiveFileAtEnd", exportAddress(primitiveFileAtEnd)},
    {"primitiveFileGetPosition", exportAddress(primitiveFileGetPosition)},
    {"primitiveFileSetPosition", exportAddress(primitiveFileSetPosition)},
    {"primitiveFileSize", exportAddress(primitiveFileSize)},
    {"primitiveFileRead", exportAddress(primitiveFileRead)},
    {"primitiveFileWrite", exportAddress(primitiveFileWrite)},
    {"primitiveFileFlush", exportAddress(primitiveFileFlush)},
    {"primitiveFileTruncate", exportAddress(primitiveFileTruncate)},
    {"primitiveFileStandardStreams", exportAddress(primitiveFileStandardStreams)},
    {"primitiveFileDelete", exportAddress(primitiveFileDelete)},
    {"primitiveFileRename", exportAddress(primitiveFileRename)},
    {"primitiveDirectoryCreate", exportAddress(primitiveDirectoryCreate)},
    {"primitiveDirectoryDelete", exportAddress(primitiveDirectoryDelete)},
    {"primitiveDirectoryLookup", exportAddress(primitiveDirectoryLookup)},
    {"primitiveDirectoryDelimitor", exportAddress(primitiveDirectoryDelimitor)},
    {"primitiveDirectoryGetMacTypeAndCreator", exportAddress(primitiveDirectoryGetMacTypeAndCreator)},
    {"primitiveDirectorySetMacTypeAndCreator", exportAddress(primitiveDirectorySetMacTypeAndCreator)},
    {"primitiveHasFileAccess", exportAddress(primitiveHasFileAccess)},
    {"primitiveDisableFileAccess", exportAddress(primitiveDisableFileAccess)},
    {nullptr, nullptr},
};
