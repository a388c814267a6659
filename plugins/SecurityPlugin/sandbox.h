// The sandbox's decisions on file access. Paths come from the image: each is
// made absolute and normalised before it is compared with the allowed
// directories, whole component by whole component. A decision alone would
// race with whoever changes the tree between the check and the use, so the
// sandbox also answers the name it checked, for the host to open beneath
// the untrusted directory without following any link.
#ifndef PLOVEX_SANDBOX_H
#define PLOVEX_SANDBOX_H

#include <cstdint>
#include <string>

// Reading a file or listing a directory.
bool sandboxAllowsRead(const char *path, uint32_t length);
// Writing, creating, truncating or deleting a file, or making or removing a
// directory.
bool sandboxAllowsWrite(const char *path, uint32_t length);
// Both names must lie inside.
bool sandboxAllowsRename(const char *from, uint32_t fromLength, const char *to, uint32_t toLength);

// A name the sandbox let through. With file access on, root is empty and
// path is the name as the image gave it. Otherwise root is the canonical
// untrusted directory and path the rest of the checked canonical name below
// it, '/'-separated ("" for the directory itself).
struct SandboxName {
  std::string root;
  std::string path;
};

// FollowLeaf names what a link in the last place leads to (opening,
// listing); KeepLeaf names the last component itself (deleting, renaming,
// making and removing), which must then be a plain name.
enum SandboxLeaf { FollowLeaf, KeepLeaf };

bool sandboxResolve(const char *path, uint32_t length, SandboxLeaf leaf, SandboxName *name);

#endif
