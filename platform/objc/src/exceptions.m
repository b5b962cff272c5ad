/* The one place where Objective-C exceptions are caught: C++ cannot name the catch
   clause of a foreign exception object, so this small function is compiled as
   Objective-C and called through a plain C interface. */
#include <objc/objc.h>
#include <objc/objc-exception.h>

int objc_bridge_try(void (*fn)(void*), void* context, id* caught) {
  @try {
    fn(context);
    return 1;
  } @catch (id exception) {
    *caught = exception;
    return 0;
  }
}

void objc_bridge_throw(id exception) { objc_exception_throw(exception); }
