// Sends a pause or continue request to a service, as an administrator's
// tool would: servicecontrol NAME pause|continue. Exit status 0 when the
// service manager took the request.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  DWORD control = std::strcmp(argv[2], "pause") == 0 ? SERVICE_CONTROL_PAUSE : SERVICE_CONTROL_CONTINUE;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceA(manager, argv[1], SERVICE_PAUSE_CONTINUE) : nullptr;
  SERVICE_STATUS status{};
  bool sent = service && ControlService(service, control, &status);
  if (!sent) std::printf("%s failed: %lu\n", argv[2], static_cast<unsigned long>(GetLastError()));
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return sent ? 0 : 1;
}
