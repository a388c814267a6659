// The interpreter proxy's table, filled in slot order on the first request
// and kept for the life of the program.
#include "plugins/proxytable.h"

#include "objectmemory/objectmemory.h"
#include "plugins/moduleregistry.h"
#include "plugins/proxyslots.h"

namespace {

// The index is a template argument because these table slots take no arguments: each index used
// gives a separate plain function whose address can be stored. The special object is read at call
// time, so a caller gets the current entry even after the object has moved or been replaced.
template <uint32_t Index>
ProxyOop specialObject() {
  return splObj(Index);
}

// The three constants are wrapped in functions because a module calls its slots rather than
// reading values from them.
ProxyOop nilValue() { return nilOop; }
ProxyOop falseValue() { return falseOop; }
ProxyOop trueValue() { return trueOop; }

// The table is built as a local value and returned whole, so no caller sees it half filled. Each
// assignment also makes the compiler check the function's signature against the type of its slot.
InterpreterProxy buildProxy() {
  // The empty braces zero the table first, so a function pointer with no assignment below would be
  // null rather than indeterminate.
  InterpreterProxy p{};
  p.proxyVersionMinor = proxyVersionMinor;
  p.proxyVersionMajor = proxyVersionMajor;
  // The stack slots check depth and room against the running chunk. On a bad request they clear
  // primOk and, where they answer anything, give a neutral value, so a module has to ask
  // primFailed to tell a real 0 from a failure.
  p.stackDrop = proxyStackDrop;
  p.stackDropThenPush = proxyStackDropThenPush;
  p.stackPush = proxyStackPush;
  p.stackPushBoolean = proxyStackPushBoolean;
  p.stackPushFloat = proxyStackPushFloat;
  p.stackPushSmallInt = proxyStackPushSmallInt;
  p.stackFloatAt = proxyStackFloatAt;
  p.stackSmallIntAt = proxyStackSmallIntAt;
  p.stackNonIntAt = proxyStackNonIntAt;
  p.stackAt = proxyStackAt;
  p.methodArgCountOf = proxyMethodArgCountOf;
  p.dataPointerOf = proxyDataPointerOf;
  p.dataByteSizeOf = proxyDataByteSizeOf;
  p.fieldDataPointerOf = proxyFieldDataPointerOf;
  p.classOf = proxyClassOf;
  p.fieldFloatOf = proxyFieldFloatOf;
  p.fieldSmallIntOf = proxyFieldSmallIntOf;
  p.fieldAt = proxyFieldAt;
  // Both slots share one function, so a change to proxyFieldAt reaches callers of fieldAt and
  // fieldWordAt alike.
  p.fieldWordAt = proxyFieldAt;
  p.fixedFieldsPointerOf = proxyFixedFieldsPointerOf;
  p.indexedFieldsPointerOf = proxyIndexedFieldsPointerOf;
  p.methodLiteralAt = proxyMethodLiteralAt;
  p.methodLiteralCountOf = proxyMethodLiteralCountOf;
  // This slot and the next read the interpreter's live send state, so their answers hold for the
  // primitive being run and change with the next send.
  p.currentArgCount = proxyCurrentArgCount;
  p.currentPrimitiveIndex = proxyCurrentPrimitiveIndex;
  p.methodPrimitiveIndexOf = proxyMethodPrimitiveIndexOf;
  p.elementCountAtPointer = proxyElementCountAtPointer;
  p.slotCountOf = proxySlotCountOf;
  p.indexedAt = proxyIndexedAt;
  p.indexedAtPut = proxyIndexedAtPut;
  p.indexedSizeOf = proxyIndexedSizeOf;
  p.storeSmallIntField = proxyStoreSmallIntField;
  p.storeField = proxyStoreField;
  p.isKindOfClassNamed = proxyIsKindOfClassNamed;
  p.isMemberOfClassNamed = proxyIsMemberOfClassNamed;
  p.isByteFormat = proxyIsByteFormat;
  p.isFloat = proxyIsFloat;
  p.isIndexable = proxyIsIndexable;
  p.isSmallInt = proxyIsSmallInt;
  p.fitsSmallInt = proxyFitsSmallInt;
  p.isPointerFormat = proxyIsPointerFormat;
  p.isWeakFormat = proxyIsWeakFormat;
  p.isWordFormat = proxyIsWordFormat;
  p.isWordOrByteFormat = proxyIsWordOrByteFormat;
  p.booleanOf = proxyBooleanOf;
  p.checkedSmallIntOf = proxyCheckedSmallIntOf;
  // The same function serves proxyStackPushFloat, which treats a zero answer as a failure, so that
  // convention has to survive any change to it.
  p.newFloat = proxyNewFloat;
  p.floatOf = proxyFloatOf;
  p.smallIntFor = proxySmallIntFor;
  p.smallIntValueOf = proxySmallIntValueOf;
  p.unsigned32ObjectFor = proxyUnsigned32ObjectFor;
  p.unsigned32ValueOf = proxyUnsigned32ValueOf;
  p.characterTableValue = specialObject<CharacterTable>;
  // This is the same special object that proxyDisplayFullUpdate reads its width and height from.
  p.displayFormValue = specialObject<TheDisplay>;
  p.falseValue = falseValue;
  p.nilValue = nilValue;
  p.trueValue = trueValue;
  p.arrayClass = specialObject<ClassArray>;
  p.bitmapClass = specialObject<ClassBitmap>;
  p.byteArrayClass = specialObject<ClassByteArray>;
  p.characterClass = specialObject<ClassCharacter>;
  p.floatClass = specialObject<ClassFloat>;
  p.largePositiveIntegerClass = specialObject<ClassLargePositiveInteger>;
  p.pointClass = specialObject<ClassPoint>;
  p.semaphoreClass = specialObject<ClassSemaphore>;
  p.smallIntegerClass = specialObject<ClassSmallInteger>;
  p.stringClass = specialObject<ClassString>;
  p.cloneObject = proxyCloneObject;
  p.instantiateClassSized = proxyInstantiateClassSized;
  p.newPoint = proxyNewPoint;
  p.remapPop = proxyRemapPop;
  p.remapPush = proxyRemapPush;
  p.becomeBoth = proxyBecomeBoth;
  p.byteSwap32 = proxyByteSwap32;
  // The sense is inverted here: primFailed answers 1 when primOk is 0, while primSucceed answers
  // primOk itself.
  p.primFailed = proxyPrimFailed;
  p.displayFullUpdate = proxyDisplayFullUpdate;
  p.collectAll = proxyCollectAll;
  p.collectYoung = proxyCollectYoung;
  p.primFail = proxyPrimFail;
  p.displayShowRect = proxyDisplayShowRect;
  p.semaphoreSignalLater = proxySemaphoreSignalLater;
  p.primSucceed = proxyPrimSucceed;
  p.superclassField = proxySuperclassField;
  p.compilerHookTable = proxyCompilerHookTable;
  p.setCompilerActive = proxySetCompilerActive;
  p.bitBltLoad = proxyBitBltLoad;
  p.bitBltCopy = proxyBitBltCopy;
  p.bitBltCopyRun = proxyBitBltCopyRun;
  // The assignments follow slot order, which is why this class stands apart from the other class
  // accessors above.
  p.largeNegativeIntegerClass = specialObject<ClassLargeNegativeInteger>;
  p.signed32ObjectFor = proxySigned32ObjectFor;
  p.signed32ValueOf = proxySigned32ValueOf;
  p.includesBehavior = proxyIncludesBehavior;
  p.currentPrimitiveMethod = proxyCurrentPrimitiveMethod;
  // These five are reached by bare index. Index 44 comes after 47 because of slot order; each
  // member's number still matches its template argument.
  p.specialObject43 = specialObject<43>;
  p.specialObject45 = specialObject<45>;
  p.specialObject46 = specialObject<46>;
  p.specialObject47 = specialObject<47>;
  p.specialObject44 = specialObject<44>;
  // The module functions go in directly, without a proxy function around them, so their own
  // signatures must stay those of the slots. namedFunction below is also what the BitBlt slots use
  // for their lookups.
  p.moduleLoadPlain = moduleLoadPlain;
  p.moduleSymbol = moduleSymbol;
  p.isInHeap = proxyIsInHeap;
  p.namedFunction = namedFunction;
  p.millisecondClock = proxyMillisecondClock;
  return p;
}

}  // namespace

const InterpreterProxy *interpreterProxy() {
  // A local static is initialised once, when control first arrives here, and the language makes
  // concurrent first callers wait. buildProxy must therefore not call interpreterProxy, since
  // re-entering the initialisation is undefined.
  static const InterpreterProxy proxy = buildProxy();
  // The table has static storage, so a module may keep this pointer until the program ends.
  return &proxy;
}
