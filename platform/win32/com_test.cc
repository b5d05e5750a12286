/*
 * Tests the port's COM layer: per-thread apartment counting, object identity and reference
 * counting, prog id and class id lookup, the result codes of CoCreateInstance, scoped class
 * overrides, registration under concurrent use, and clearing of EXCEPINFO. FooBar is the only test
 * class, and g_live counts its living instances. ComTest initialises COM in SetUp, uninitialises
 * it in TearDown and then requires g_live to be zero, so every test must release all the objects
 * it made. kRealClsid is registered once during static initialisation, and overrides only shadow
 * it for their scope.
 */
#include "platform/win32/com.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct IFoo : IUnknown {
  virtual int foo() = 0;
};
// Deriving from IDispatch makes FooBar implement the four IDispatch methods, and
// ObjectIdentityAndInterfaces expects a query for IDispatch itself to succeed.
struct IBar : IDispatch {
  virtual int bar() = 0;
};

}  // namespace

// Declares the IID that QEL_IIDOF yields for each test interface, together with its base
// interface.
QEL_DECLARE_INTERFACE(IFoo, IUnknown, 0x11111111, 0x1111, 0x1111, 1, 2, 3, 4, 5, 6, 7, 8);
QEL_DECLARE_INTERFACE(IBar, IDispatch, 0x22222222, 0x2222, 0x2222, 1, 2, 3, 4, 5, 6, 7, 8);

namespace {

// Atomic because RegistryIsThreadSafe constructs and destroys FooBar objects on several threads at
// once.
std::atomic<int> g_live{0};

// ComObject supplies the IUnknown part; foo returns value_ and bar returns ten times it, so a
// value of 7 gives 70.
class FooBar : public ComObject<IFoo, IBar> {
 public:
  explicit FooBar(int value = 1) : value_(value) { ++g_live; }
  ~FooBar() override { --g_live; }
  int foo() override { return value_; }
  int bar() override { return value_ * 10; }
  // Reports zero type infos, and the other IDispatch methods fail, because no test here dispatches
  // by name.
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  int value_;
};

const CLSID kRealClsid = {0xA0A0A0A0, 0x1, 0x2, {1, 1, 1, 1, 1, 1, 1, 1}};

// Registers FooBar as a "real" library component for the whole test program.
const bool g_registered =
    SUCCEEDED(QelRegisterClass(kRealClsid, "QelTest.FooBar", qelFactoryFor<FooBar>()));

// The factory refuses an outer object with CLASS_E_NOAGGREGATION and otherwise builds a FooBar
// holding `value`, so a test can tell which factory served a creation from the foo() result.
ComFactory valueFactory(int value) {
  return [value](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    return qelCreateInstance<FooBar>(riid, ppv, value);
  };
}

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  // Because this check runs after every ComTest test, a test that makes an object outside a
  // ComPtr, such as an aggregation outer, must release it itself.
  void TearDown() override {
    CoUninitialize();
    EXPECT_EQ(0, g_live.load()) << "an object leaked";
  }

  // Creates kRealClsid-or-override by prog id and returns foo(), or the HRESULT.
  static int fooOf(const char16_t* progId) {
    CLSID clsid;
    // The HRESULT is returned as an int in the same slot as foo(). Failure codes are negative, so
    // they cannot be mistaken for the small positive values these tests store.
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) return hr;
    ComPtr<IFoo> foo;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, QEL_IIDOF(IFoo), foo.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    return foo->foo();
  }
};

// This is a plain TEST because it checks the uninitialised state itself. S_OK and S_FALSE both
// count as successes, which need two CoUninitialize calls. The RPC_E_CHANGED_MODE failure adds
// nothing to the count, so the state is uninitialised after the second call.
TEST(ComApartmentTest, CountsPerThread) {
  EXPECT_FALSE(qelComIsInitialized());
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // Each thread keeps its own count, so this thread may pick the multithreaded model while the
  // main thread holds a single-threaded one.
  std::thread([] {
    EXPECT_FALSE(qelComIsInitialized()) << "another thread has its own count";
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
  }).join();
  CoUninitialize();
  EXPECT_TRUE(qelComIsInitialized()) << "one CoUninitialize per successful CoInitialize";
  CoUninitialize();
  EXPECT_FALSE(qelComIsInitialized());
  CoUninitialize();  // an extra call is harmless
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)) << "model may change after full uninit";
  CoUninitialize();
  // A non-null reserved argument is rejected and leaves the thread uninitialised.
  EXPECT_EQ(E_INVALIDARG, CoInitialize(reinterpret_cast<void*>(1)));
  EXPECT_FALSE(qelComIsInitialized());
}

TEST_F(ComTest, ObjectIdentityAndInterfaces) {
  ComPtr<IFoo> foo;
  ASSERT_EQ(S_OK, qelCreateInstance<FooBar>(QEL_IIDOF(IFoo), foo.ReleaseAndGetVoidAddress(), 7));
  EXPECT_EQ(7, foo->foo());
  ComPtr<IBar> bar;
  ASSERT_EQ(S_OK, foo.As(&bar));
  EXPECT_EQ(70, bar->bar());
  ComPtr<IDispatch> disp;
  EXPECT_EQ(S_OK, foo.As(&disp)) << "base interface of a listed interface";
  ComPtr<IUnknown> u1, u2;
  ASSERT_EQ(S_OK, foo.As(&u1));
  ASSERT_EQ(S_OK, bar.As(&u2));
  EXPECT_EQ(u1.Get(), u2.Get()) << "IUnknown is the identity of the object";
  // The non-null preset shows that a failed QueryInterface clears the out pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, foo->QueryInterface(IID_NULL, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, foo->QueryInterface(IID_IUnknown, nullptr));

  // The object survives as long as any ComPtr or detached raw pointer still holds a reference, so
  // g_live stays at 1 through the copy, the move and Detach.
  ComPtr<IFoo> copy = foo;
  foo.Reset();
  EXPECT_EQ(1, g_live.load()) << "the copy keeps the object alive";
  ComPtr<IFoo> moved = std::move(copy);
  EXPECT_FALSE(copy);
  // Detach hands the reference over without releasing it, and Attach takes it back. Skipping
  // Attach would leave a leak for TearDown to report.
  IFoo* raw = moved.Detach();
  EXPECT_EQ(1, g_live.load());
  moved.Attach(raw);
  // Every interface pointer refers to the same object, so g_live reaches 0 only after all of them
  // are reset.
  bar.Reset();
  disp.Reset();
  u1.Reset();
  u2.Reset();
  moved.Reset();
  EXPECT_EQ(0, g_live.load());
}

TEST_F(ComTest, ProgIdResolution) {
  ASSERT_TRUE(g_registered);
  CLSID clsid;
  EXPECT_EQ(S_OK, CLSIDFromProgID(u"QelTest.FooBar", &clsid));
  EXPECT_EQ(kRealClsid, clsid);
  EXPECT_EQ(S_OK, CLSIDFromProgID(u"qeltest.FOOBAR", &clsid)) << "prog ids ignore case";

  struct Row {
    const char16_t* progId;
    HRESULT hr;
    const char* why;
  };
  // Braced class id text is parsed directly and is not looked up among registered classes, so an
  // unregistered id still succeeds.
  const Row rows[] = {
      {u"QelTest.Unregistered", CO_E_CLASSSTRING, "unknown prog id fails"},
      {u"", CO_E_CLASSSTRING, "empty prog id"},
      {u"{A0A0A0A0-0001-0002-0101-010101010101}", S_OK, "class id text is taken as is"},
      {u"{12345678-0000-0000-0000-000000000000}", S_OK, "even when no class is registered"},
      {u"{not-a-guid}", CO_E_CLASSSTRING, "malformed class id text"},
  };
  for (const Row& r : rows) {
    // Resetting to a non-null class id before each call lets the CLSID_NULL check prove that a
    // failure overwrites the output.
    clsid = kRealClsid;
    EXPECT_EQ(r.hr, CLSIDFromProgID(r.progId, &clsid)) << r.why;
    if (FAILED(r.hr)) {
      EXPECT_EQ(CLSID_NULL, clsid) << r.why;
      EXPECT_NE(0, r.hr) << r.why << ": callers test for a non-zero result";
    }
  }
  EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &clsid));
  EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(u"QelTest.FooBar", nullptr));
}

TEST_F(ComTest, CoCreateInstanceResultTable) {
  // The four class ids differ only in their last byte. `unknown` is never registered.
  const CLSID unknown = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  const CLSID throwing = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
  const CLSID oom = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
  const CLSID liar = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
  // Overrides with a null prog id register only a class id, and they last until the end of the
  // test body.
  ScopedClassOverride t(throwing, nullptr, [](IUnknown*, REFIID, void**) -> HRESULT {
    throw std::runtime_error("factory bug");
  });
  ScopedClassOverride o(oom, nullptr, [](IUnknown*, REFIID, void**) -> HRESULT { throw std::bad_alloc(); });
  ScopedClassOverride l(liar, nullptr, [](IUnknown*, REFIID, void**) -> HRESULT { return S_OK; });
  // This is the outer object for the aggregation row. The Release after the table balances this
  // AddRef so that TearDown sees no leak.
  FooBar* outerObj = new FooBar;
  outerObj->AddRef();

  struct Row {
    CLSID clsid;
    IUnknown* outer;
    DWORD ctx;
    IID iid;
    HRESULT hr;
    const char* why;
  };
  const Row rows[] = {
      {kRealClsid, nullptr, CLSCTX_ALL, QEL_IIDOF(IFoo), S_OK, "registered class, offered interface"},
      {kRealClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, S_OK, "in-process context alone"},
      {unknown, nullptr, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG, "class not registered"},
      {kRealClsid, static_cast<IFoo*>(outerObj), CLSCTX_ALL, IID_IUnknown, CLASS_E_NOAGGREGATION,
       "outer object given to a class that refuses aggregation"},
      {kRealClsid, nullptr, CLSCTX_ALL, IID_NULL, E_NOINTERFACE, "interface not offered"},
      {kRealClsid, nullptr, 0, IID_IUnknown, E_INVALIDARG, "no server context"},
      {throwing, nullptr, CLSCTX_ALL, IID_IUnknown, E_FAIL, "exception in a factory stays inside"},
      {oom, nullptr, CLSCTX_ALL, IID_IUnknown, E_OUTOFMEMORY, "bad_alloc in a factory"},
      {liar, nullptr, CLSCTX_ALL, IID_IUnknown, E_UNEXPECTED, "success without an object"},
  };
  for (const Row& r : rows) {
    // A non-null preset lets the failure branch prove that CoCreateInstance clears the out
    // pointer.
    void* p = reinterpret_cast<void*>(1);
    HRESULT hr = CoCreateInstance(r.clsid, r.outer, r.ctx, r.iid, &p);
    EXPECT_EQ(r.hr, hr) << r.why;
    if (SUCCEEDED(hr)) {
      ASSERT_NE(nullptr, p) << r.why;
      // On success the caller owns one reference, which is given back here.
      static_cast<IUnknown*>(p)->Release();
    } else {
      EXPECT_EQ(nullptr, p) << r.why << ": out pointer must be null on failure";
    }
  }
  EXPECT_EQ(E_POINTER, CoCreateInstance(kRealClsid, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
  outerObj->Release();

  // COM is uninitialised so that the test can check CO_E_NOTINITIALIZED. It is initialised again
  // afterwards because TearDown calls CoUninitialize once more.
  CoUninitialize();
  void* p = nullptr;
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(kRealClsid, nullptr, CLSCTX_ALL, IID_IUnknown, &p));
  EXPECT_EQ(nullptr, p);
  CoInitialize(nullptr);
}

TEST_F(ComTest, OverrideReplacesAndRestores) {
  EXPECT_EQ(1, fooOf(u"QelTest.FooBar"));
  {
    // Overrides both the class id and the prog id with a factory whose foo() is 2.
    ScopedClassOverride fake(kRealClsid, "QelTest.FooBar", valueFactory(2));
    EXPECT_EQ(2, fooOf(u"QelTest.FooBar"));
    {
      // A prog-id-only override with an empty factory hides the prog id and also the class it
      // mapped to, which then reports REGDB_E_CLASSNOTREG.
      ScopedClassOverride hidden("QelTest.FooBar", ComFactory());
      EXPECT_EQ(CO_E_CLASSSTRING, fooOf(u"QelTest.FooBar")) << "empty factory hides the prog id";
      void* p = nullptr;
      EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kRealClsid, nullptr, CLSCTX_ALL, IID_IUnknown, &p));
    }
    EXPECT_EQ(2, fooOf(u"QelTest.FooBar")) << "inner override restored the outer one";
  }
  EXPECT_EQ(1, fooOf(u"QelTest.FooBar")) << "the real class is back";

  EXPECT_EQ(CO_E_CLASSSTRING, fooOf(u"QelTest.NewFake"));
  {
    // A prog id unknown before the override gets a new class id distinct from kRealClsid, and both
    // disappear when the scope ends.
    ScopedClassOverride fresh("QelTest.NewFake", valueFactory(3));
    EXPECT_EQ(3, fooOf(u"QelTest.NewFake")) << "a prog id that did not exist gets a class";
    EXPECT_NE(kRealClsid, fresh.clsid());
  }
  EXPECT_EQ(CO_E_CLASSSTRING, fooOf(u"QelTest.NewFake")) << "and loses it again";
}

TEST_F(ComTest, RegisterAndUnregister) {
  const CLSID c = {0xBEEF0000, 1, 1, {9, 9, 9, 9, 9, 9, 9, 9}};
  // An empty factory is rejected. Registering the same class id again returns S_FALSE, replaces
  // the factory and keeps both prog ids mapped to it. Unregistering removes both prog ids.
  EXPECT_EQ(E_INVALIDARG, QelRegisterClass(c, "QelTest.Temp", ComFactory()));
  EXPECT_EQ(S_OK, QelRegisterClass(c, "QelTest.Temp", valueFactory(5)));
  EXPECT_EQ(5, fooOf(u"QelTest.Temp"));
  EXPECT_EQ(S_FALSE, QelRegisterClass(c, "QelTest.Temp2", valueFactory(6))) << "replacement";
  EXPECT_EQ(6, fooOf(u"QelTest.Temp"));
  EXPECT_EQ(6, fooOf(u"QelTest.Temp2"));
  QelUnregisterClass(c);
  EXPECT_EQ(CO_E_CLASSSTRING, fooOf(u"QelTest.Temp"));
  EXPECT_EQ(CO_E_CLASSSTRING, fooOf(u"QelTest.Temp2"));
  void* p = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(c, nullptr, CLSCTX_ALL, IID_IUnknown, &p));
}

TEST_F(ComTest, RegistryIsThreadSafe) {
  // Threads register, create and unregister their own classes concurrently
  // with creations of the shared one; the sanitizer build checks the locking.
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      CoInitialize(nullptr);
      // Adding t gives each of the four threads its own class id, so their register and unregister
      // cycles never touch each other's entries.
      CLSID mine = {0xC0C00000u + static_cast<uint32_t>(t), 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
      for (int i = 0; i < 200; ++i) {
        // The result is ignored. A failed registration shows up as a failure of the creation that
        // follows.
        QelRegisterClass(mine, nullptr, valueFactory(t));
        ComPtr<IFoo> a, b;
        // The || short-circuits, so a->foo() is only called after a successful creation. It also
        // checks that the object came from this thread's own factory.
        if (CoCreateInstance(mine, nullptr, CLSCTX_ALL, QEL_IIDOF(IFoo), a.ReleaseAndGetVoidAddress()) != S_OK ||
            a->foo() != t) {
          ++failures;
        }
        if (CoCreateInstance(kRealClsid, nullptr, CLSCTX_ALL, QEL_IIDOF(IFoo), b.ReleaseAndGetVoidAddress()) !=
            S_OK) {
          ++failures;
        }
        QelUnregisterClass(mine);
      }
      CoUninitialize();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
}

// Both string fields are expected to become null and scode to become zero, and a null pointer is
// accepted.
TEST(ExcepInfoTest, ClearFreesStrings) {
  EXCEPINFO info{};
  info.bstrSource = SysAllocString(u"src");
  info.bstrDescription = SysAllocString(u"desc");
  info.scode = E_FAIL;
  qelClearExcepInfo(&info);
  EXPECT_EQ(nullptr, info.bstrSource);
  EXPECT_EQ(nullptr, info.bstrDescription);
  EXPECT_EQ(0, info.scode);
  qelClearExcepInfo(nullptr);
}

}  // namespace
