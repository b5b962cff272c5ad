#pragma once
// A C++ record held inside each object of a class made at run time: constructed in place in
// one instance variable, with a flag in a second that says it was. The runtime zero-fills a
// new object and knows nothing of the record, so the flag is what keeps dealloc from
// destroying a record that was never constructed (an object released between its alloc and
// the record's construction, or allocated by code that never makes one) or one that was
// destroyed already: destroy acts only on a set flag, and clears it.
//
//   appkit::HeldRecord<Record> record{"ivars", "drop_flag"};
//   objc::Class cls = appkit::register_subclass({..., .ivars = {record.record_ivar(), record.flag_ivar()}});
//   Id thing = appkit::NSObject_alloc(cls);
//   record.construct(thing, args...);
//   record.of(thing).field = ...;
//   void thing_dealloc(Id self, Sel) {
//     record.destroy(self);
//     objc::send_super(self, appkit::NSObject_class(), objc::sel<"dealloc">());
//   }
//
// Calls for one object come from one thread at a time, as its messages do.
#include <new>
#include <utility>

#include "appkit/subclass.hpp"

namespace appkit {

template <class T>
class HeldRecord {
 public:
  constexpr HeldRecord(const char* record_name, const char* flag_name) : record_(record_name), flag_(flag_name) {}
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;

  // The two instance variables, for register_subclass's list.
  Ivar<T>& record_ivar() { return record_; }
  Ivar<unsigned char>& flag_ivar() { return flag_; }
  // Looks both offsets up in cls, a class registered elsewhere; false when it lacks either.
  bool bind(objc::Class cls) { return record_.bind(cls) && flag_.bind(cls); }

  // Constructs object's record from args and sets its flag. The object holds none yet.
  template <class... A>
  T& construct(objc::Id object, A&&... args) {
    T* made = ::new (static_cast<void*>(&record_.of(object))) T{std::forward<A>(args)...};
    flag_.of(object) = kConstructed;
    return *made;
  }
  // The record of object, which has one.
  T& of(objc::Id object) const { return record_.of(object); }
  // The record of object, or nullptr when it has none.
  T* find(objc::Id object) const { return flag_.of(object) != 0 ? &record_.of(object) : nullptr; }
  // Destroys object's record when it has one, and clears the flag: a second call does nothing.
  void destroy(objc::Id object) {
    T* held = find(object);
    if (held == nullptr) return;
    flag_.of(object) = 0;
    held->~T();
  }

 private:
  // The flag's value once the record is constructed; zero before (and after destroy).
  static constexpr unsigned char kConstructed = 15;

  Ivar<T> record_;
  Ivar<unsigned char> flag_;
};

}  // namespace appkit
