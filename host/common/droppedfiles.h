// The files of the last drop on the main window, shared by the hosts' drop
// targets and the drop module: replaced whole at every drop.
#ifndef PLOVEX_DROPPEDFILES_H
#define PLOVEX_DROPPEDFILES_H

#include <string>
#include <vector>

void droppedFilesReplace(std::vector<std::string> names);
void droppedFilesClear();

#endif
