// SPDX-License-Identifier: GPL-3.0-or-later
// The notification center: a list of observers, delivered to from a snapshot so that handlers
// may add or remove observers (their own included) while a post runs.
#include "foundation/notification_center.h"

#include <algorithm>

NotificationObservation::NotificationObservation(NotificationObservation&& other) noexcept
    : center_(other.center_), id_(other.id_) {
  other.center_ = nullptr;
}

NotificationObservation& NotificationObservation::operator=(
    NotificationObservation&& other) noexcept {
  if (this != &other) {
    reset();
    center_ = other.center_;
    id_ = other.id_;
    other.center_ = nullptr;
  }
  return *this;
}

NotificationObservation::~NotificationObservation() { reset(); }

void NotificationObservation::reset() {
  if (center_) center_->removeObserver(id_);
  center_ = nullptr;
}

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
  // Never destroyed: observations held by static objects may outlive any static center.
  static auto* center = new NSNotificationCenter;
  return *center;
}

NotificationObservation NSNotificationCenter::addObserver(std::u16string name, const void* sender,
                                                          Handler handler) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = nextId_++;
  observers_.push_back(
      {id, std::move(name), sender, std::make_shared<Handler>(std::move(handler))});
  return NotificationObservation(this, id);
}

void NSNotificationCenter::removeObserver(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [id](const Observer& observer) { return observer.id == id; });
}

std::shared_ptr<NSNotificationCenter::Handler> NSNotificationCenter::handlerIfRegistered(
    std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(observers_.begin(), observers_.end(),
                         [id](const Observer& observer) { return observer.id == id; });
  return it == observers_.end() ? nullptr : it->handler;
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
  std::vector<std::uint64_t> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Observer& observer : observers_) {
      if (!observer.name.empty() && observer.name != notification.name) continue;
      if (observer.sender && observer.sender != notification.objectIdentity) continue;
      matching.push_back(observer.id);
    }
  }
  for (std::uint64_t id : matching) {
    // Looked up again: an earlier handler of this post may have removed this observer.
    if (std::shared_ptr<Handler> handler = handlerIfRegistered(id); handler && *handler) {
      (*handler)(notification);
    }
  }
}

std::size_t NSNotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return observers_.size();
}
