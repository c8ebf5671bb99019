#pragma once
// The cases of the error handler that the shell runs when a failure reaches
// it: the routines running at the time have been abandoned, and what the user
// sees next depends on the error number and on `modname`.

#include <string>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// The configuration file was not found: asks for another name (until one
/// is given) and leaves it in `config_file`.
void configurationFileCase(Console con, std::string& config_file);

/// True for a failure the user can mend and the program go on from: a file,
/// folder or port that could not be opened (missing, not permitted, busy, a
/// folder where a file should be, a name the host refuses).
bool canGoOn(const DosError& error);

/// A file, folder or port that could not be opened: names what was looked
/// for (`curfile` when the failure does not say), the host's reason and
/// `modname`, closes everything, then pauses.
void fileNotFoundCase(Console con, Serial& serial, Files& files, State& st, const DosError& error);

/// A file refused before it was used: a name that is no regular file (a
/// FIFO, a device, a folder), or one that several names match without
/// regard to case.  Shows the host's reason and `modname`, closes
/// everything, then pauses; the program goes on.
void fileRefusedCase(Console con, Serial& serial, Files& files, State& st, const DosError& error);

/// The port's device went while a command used it (an adapter pulled out,
/// the board killed): says so with the device, the host's reason, what the
/// command got done and `modname`, closes everything, then pauses; the
/// program goes on with its settings.
void portLostCase(Console con, Serial& serial, Files& files, State& st, const PortLost& error);

/// Any other failure: the number, `modname` and the host's reason.  The
/// program ends after it.
void generalCase(Screen& s, const std::string& modname, const DosError& error);

/// Closes every file and the port, as the handler does first; a failure to
/// close is of no interest any more.
void closeEverything(Serial& serial, Files& files);

/// How a failure was taken.
enum class Handled {
  kRefused,    // a file refused before it was used (fileRefusedCase)
  kNotOpened,  // a file, folder or port that could not be opened (fileNotFoundCase)
  kPortLost,   // the port's device went during a command (portLostCase)
  kFatal,      // the general case: the program ends
};

/// The handler for a failure that has reached the shell: closes everything,
/// then takes the case that fits `error` and says which it took.
Handled handleFailure(Console con, Serial& serial, Files& files, State& st, const DosError& error);

}  // namespace eepgm
