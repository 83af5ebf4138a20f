// SPDX-License-Identifier: GPL-3.0-or-later
// The process's in-process notifications: named posts delivered synchronously, on the posting
// thread, to every observer of the name before the post returns. An observer is held by a token;
// dropping the token removes it, so nothing is ever delivered to an object that has gone.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One post: its name, and the object it is about (whatever the poster gave, or nothing).
struct NSNotification {
  std::u16string name;
  std::any object;
  // The object's identity, which an observer's sender filter is compared with; null for none.
  const void* objectIdentity = nullptr;

  // The object as the kind the poster gave; absent when it is of another kind or missing.
  template <class T>
  std::shared_ptr<T> objectAs() const {
    if (auto* value = std::any_cast<std::shared_ptr<T>>(&object)) return *value;
    return nullptr;
  }
};

class NSNotificationCenter;

// Keeps one observer registered while it lives. Moving hands the registration on.
class NotificationObservation {
 public:
  NotificationObservation() = default;
  NotificationObservation(NotificationObservation&& other) noexcept;
  NotificationObservation& operator=(NotificationObservation&& other) noexcept;
  NotificationObservation(const NotificationObservation&) = delete;
  NotificationObservation& operator=(const NotificationObservation&) = delete;
  ~NotificationObservation();

  // Removes the observer now; afterwards no post reaches it, including one under way.
  void reset();
  bool isObserving() const noexcept { return center_ != nullptr; }

 private:
  friend class NSNotificationCenter;
  NotificationObservation(NSNotificationCenter* center, std::uint64_t id)
      : center_(center), id_(id) {}
  NSNotificationCenter* center_ = nullptr;
  std::uint64_t id_ = 0;
};

class NSNotificationCenter {
 public:
  using Handler = std::function<void(const NSNotification&)>;

  static NSNotificationCenter& defaultCenter();
  NSNotificationCenter() = default;
  NSNotificationCenter(const NSNotificationCenter&) = delete;
  NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

  // The handler runs for every post of the name (an empty name: of every name) whose object is
  // the sender given, or for every post of the name when the sender is null.
  [[nodiscard]] NotificationObservation addObserver(std::u16string name, const void* sender,
                                                    Handler handler);

  // Runs every matching observer, in the order they were added, before returning. An observer
  // added during the post is not called by it; one removed during the post is not called after.
  void postNotification(const NSNotification& notification);
  void postNotificationName(std::u16string name) {
    postNotification({std::move(name), {}, nullptr});
  }
  template <class T>
  void postNotificationName(std::u16string name, std::shared_ptr<T> object) {
    const void* identity = object.get();
    postNotification({std::move(name), std::any(std::move(object)), identity});
  }

  // How many observers are registered (for tests and diagnostics).
  std::size_t observerCount() const;

 private:
  friend class NotificationObservation;
  struct Observer {
    std::uint64_t id;
    std::u16string name;
    const void* sender;
    std::shared_ptr<Handler> handler;
  };
  void removeObserver(std::uint64_t id);
  std::shared_ptr<Handler> handlerIfRegistered(std::uint64_t id) const;

  mutable std::mutex mutex_;
  std::vector<Observer> observers_;
  std::uint64_t nextId_ = 1;
};
