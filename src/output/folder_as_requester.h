// Opening a folder the user named with the rights of the person the program works for.
//
// Run as root through sudo or pkexec, the program writes into a folder a person named: their
// destination, the folder of their --manifest file. Were the name resolved with root's rights,
// a link the person planted there (or swapped in while a long scan ran) would lead root's
// writes into a folder of root's, such as /root/.ssh. So the name is resolved once, when the
// run starts, by a short-lived child process that holds only that person's user and groups:
// it makes the folders that are missing (0700, theirs), opens the last one, checks that they
// may write there, and hands the descriptor back. The run then holds that descriptor and never
// looks at the name again. Without a requester the folder is opened the same way in-process.
#pragma once

#include <optional>
#include <string>

#include "output/destination_folder.h"

namespace fennick::output {

struct OpenedFolder {
  int fd = -1;    // read-only descriptor of the folder; -1 on failure
  int error = 0;  // errno when fd is -1 (EACCES: the person may not write there)
};

// Opens the folder at path, first making the folders of the path that are missing (0700) when
// make_missing is set. With a requester the path is resolved, and the folders made, with that
// person's user and groups only, and a folder they may not write into is refused.
OpenedFolder open_folder_as(const std::string& path, bool make_missing,
                            const std::optional<Requester>& requester);

}  // namespace fennick::output
