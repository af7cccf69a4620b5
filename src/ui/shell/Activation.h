#pragma once
// One application a user: a second launch asks the running one, over the session bus, to bring
// its main window forward. The command socket's lock decides which launch is the second; the bus
// only carries the request.

#include <QObject>
#include <functional>

namespace zarvo::Activation {

inline constexpr char serviceName[] = "local.tovrick.app";
inline constexpr char objectPath[] = "/local/tovrick/app";
inline constexpr char interfaceName[] = "local.tovrick.app.Activation";

// Offers the request on the session bus for as long as `owner` lives; `show` runs on the main
// thread. False when there is no session bus or the name is taken.
[[nodiscard]] bool serve(QObject* owner, std::function<void()> show);

// Asks the running application to show its main window; needs a QCoreApplication. False when no
// one answered in time.
bool askRunning();

}  // namespace zarvo::Activation
