#pragma once
// FakeProfileDialog: stands in for QELGui's profile dialog in tests, through
// the environment seam (Env::outsideFunction), so it is seen by
// libQELUtilities however the test links it, and by children forked while it
// lives. Each call of the dialog is recorded and answered by a handler:
//
//   FakeProfileDialog dialog(FakeProfileDialog::completing(20, 101, doc, links));
//   TaVNdeclare(...);
//   EXPECT_EQ(20, dialog.calls()[0].proposedType);
//
// The ready-made handlers call the profile callback as the dialog does when a
// record type is chosen. At most one may live at a time (the dialog's
// function type carries no context). Threading: the test's thread.
#include <functional>
#include <string>
#include <vector>

#include "shared/env/env.h"
#include "utilities/profile.h"

namespace qelutil_testing {

class FakeProfileDialog : public qel::EnvWrapper {
 public:
  // One call of the dialog as it came, and what the callback did.
  struct Call {
    std::string zulHost;
    HLNinterfaces* facade = nullptr;
    HWND parent = nullptr;
    long reserved1 = -1, reserved2 = -1;
    long proposedType = 0;
    long callbackResult = -1;       // -1: the handler did not call it
    std::string callbackDocument;   // the document after the callback
  };
  // Answers one call: may call call.callback; sets the outputs; returns the
  // dialog's result (0 completed, 1 cancelled, else failed).
  using Handler = std::function<long(Call& call, ZuLProfileCallback callback, long& recordType,
                                     long& parentId, _bstr_t& attributes, _bstr_t& links)>;

  explicit FakeProfileDialog(Handler handler)
      : EnvWrapper(qel::Env::Current()), handler_(std::move(handler)), scope_(this) {
    current() = this;
  }
  ~FakeProfileDialog() override { current() = nullptr; }

  OutsideFunction outsideFunction(const std::string& library, const std::string& name) override {
    if (library == qelutil::kProfileLibrary && name == qelutil::kProfileExport)
      return reinterpret_cast<OutsideFunction>(&dialog);
    return EnvWrapper::outsideFunction(library, name);
  }

  const std::vector<Call>& calls() const { return calls_; }
  void setHandler(Handler h) { handler_ = std::move(h); }

  // Completes the profile as a user would: chooses `type` (0 keeps the
  // proposed one) and `parent`, lets the callback fill `attributeTemplate`
  // (when callCallback), and returns that document and `links`.
  static Handler completing(long type, long parent, std::string attributeTemplate,
                            std::string links, bool callCallback = true) {
    return [=](Call& call, ZuLProfileCallback callback, long& recordType, long& parentId,
               _bstr_t& attributes, _bstr_t& linksOut) -> long {
      if (type != 0) recordType = type;
      parentId = parent;
      attributes = attributeTemplate.c_str();
      if (callCallback) {
        call.callbackResult = callback(call.zulHost.c_str(), call.facade, attributes);
        call.callbackDocument = static_cast<const char*>(attributes);
      }
      linksOut = links.c_str();
      return 0;
    };
  }
  // Ends with `result` (1 cancelled, another value failed) and sets nothing.
  static Handler ending(long result) {
    return [=](Call&, ZuLProfileCallback, long&, long&, _bstr_t&, _bstr_t&) { return result; };
  }

 private:
  static FakeProfileDialog*& current() {
    static FakeProfileDialog* p = nullptr;
    return p;
  }
  static long WINAPI dialog(const char* zulHost, HLNinterfaces* facade, HWND parent,
                            ZuLProfileCallback callback, long reserved1, long reserved2,
                            long* recordType, long* parentId, _bstr_t& attributes, _bstr_t& links) {
    FakeProfileDialog* self = current();
    Call call;
    call.zulHost = zulHost ? zulHost : "(null)";
    call.facade = facade;
    call.parent = parent;
    call.reserved1 = reserved1;
    call.reserved2 = reserved2;
    call.proposedType = *recordType;
    const long result = self->handler_(call, callback, *recordType, *parentId, attributes, links);
    self->calls_.push_back(call);
    return result;
  }

  Handler handler_;
  std::vector<Call> calls_;
  qel::ScopedEnv scope_;  // last: installed once the object is complete
};

}  // namespace qelutil_testing
