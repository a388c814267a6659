// The socket module: non-blocking TCP and UDP over IPv4 and a name resolver.
// The image never waits inside a primitive: one watcher thread polls every
// socket that waits for something, updates its state word and signals its
// semaphore; lookups run on threads of their own.
#ifndef PLOVEX_SOCKETPLUGIN_SOCKET_H
#define PLOVEX_SOCKETPLUGIN_SOCKET_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *socketProxy;

int32_t socketSetInterpreter(const InterpreterProxy *proxy);
const char *socketModuleName();
int32_t socketInitialiseModule();
int32_t socketShutdownModule();
int32_t socketModuleUnloaded(const char *moduleName);

// The network's stamp, 0 until primitiveInitializeNetwork; a handle is
// valid only while its stamp is the current one.
uint32_t networkStamp();
// The semaphore the resolver signals, given at initialisation.
int32_t networkResolverSemaphore();
// Closes every socket, ends the watcher and abandons a running lookup.
void shutdownNetwork();

// Pops the receiver and arguments and pushes the answer; pops the arguments.
void socketAnswer(ProxyOop answer);
void socketAnswerReceiver();
bool socketArgumentsAre(int32_t count);
// IPv4 addresses cross as 4-byte objects in network order and are held in
// host order: the one at that depth (else the primitive fails), and a new one.
bool socketAddressAt(int32_t depth, uint32_t *address);
ProxyOop socketAddressObject(uint32_t hostOrder);

void primitiveInitializeNetwork();
void primitiveResolverStatus();
void primitiveResolverStartNameLookup();
void primitiveResolverStartAddressLookup();
void primitiveResolverNameLookupResult();
void primitiveResolverAddressLookupResult();
void primitiveResolverLocalAddress();
void primitiveResolverError();
void primitiveResolverAbortLookup();
void primitiveSocketCreate();
void primitiveSocketCreate3Semaphores();
void primitiveSocketAccept();
void primitiveSocketAccept3Semaphores();
void primitiveSocketConnectToPort();
void primitiveSocketListenOnPort();
void primitiveSocketListenOnPortBacklog();
void primitiveSocketListenWithOrWithoutBacklog();
void primitiveSocketConnectionStatus();
void primitiveSocketError();
void primitiveSocketReceiveDataAvailable();
void primitiveSocketSendDone();
void primitiveSocketReceiveDataBufCount();
void primitiveSocketSendDataBufCount();
void primitiveSocketReceiveUDPDataBufCount();
void primitiveSocketSendUDPDataBufCount();
void primitiveSocketSetOptions();
void primitiveSocketGetOptions();
void primitiveSocketLocalAddress();
void primitiveSocketLocalPort();
void primitiveSocketRemoteAddress();
void primitiveSocketRemotePort();
void primitiveSocketCloseConnection();
void primitiveSocketAbortConnection();
void primitiveSocketDestroy();
void primitiveHasSocketAccess();
void primitiveDisableSocketAccess();

// The resolver's half of the module shutdown.
void abandonLookups();

#endif
