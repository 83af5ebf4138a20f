// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility registry's keystroke listener, on a bus connection of its own whose calls
// are answered on GDBus's worker thread, whatever the main thread is doing.
//
// GTK 3 and Qt hold every key until the registry has heard back from each keystroke listener, and
// the registry asks the listeners one after another: a listener that answers late makes the user's
// typing late in every application. Answered from the main loop, the answer would wait for whatever
// runs there (a read of a slow application's text, the first contact with a new one, which itself
// waits for that application while it holds the key). So the answer, "not consumed", goes back
// from the worker thread the moment the call arrives, and the key is handed to the main context
// afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace wayland {

struct ForwardedKey {
  std::uint32_t keysym = 0;
  std::uint32_t modifiers = 0;               // the registry's bits: 1 Shift, 2 Lock, 4 Control, ...
  std::chrono::steady_clock::time_point at;  // when the registry's call arrived
};

class KeystrokeListener {
 public:
  // Called on the default main context, in the order the keys came.
  using Handler = std::function<void(const ForwardedKey&)>;

  // Connects to the accessibility bus at `busAddress` and registers for key presses with every
  // modifier mask (the registry matches the mask exactly: a listener for no modifiers alone hears
  // no shifted letter). Absent with a reason when the bus cannot be reached.
  static std::unique_ptr<KeystrokeListener> start(const std::string& busAddress, Handler handler,
                                                  std::string* error);
  ~KeystrokeListener();
  KeystrokeListener(const KeystrokeListener&) = delete;
  KeystrokeListener& operator=(const KeystrokeListener&) = delete;

  // Hands the keys that have arrived to the handler now, before whatever the caller does next
  // with an announcement that came after them.
  void takeInArrivedKeys();

  struct State;

 private:
  KeystrokeListener() = default;
  std::shared_ptr<State> state_;
};

}  // namespace wayland
