// The toast: its document, the once-only set-up under concurrent first calls,
// the apartment of the calling thread and the log lines, against a stand-in
// runtime; and the system's runtime under Wine, which has no toast manager.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/com_apartment.h"
#include "src/toast/notification_interfaces.h"
#include "src/toast/toast.h"
#include "src/toast/toast_center.h"
#include "src/toast/toast_xml.h"
#include "src/toast/windows_runtime.h"
#include "tests/support/test_product.h"

using namespace toast_abi;

namespace {

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa". The log checks use it to require an exact number of each line.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A runtime object that answers for the listed interfaces.
template <typename First, typename... Rest>
class FakeObject : public First, public Rest... {
 public:
  // The destructor is virtual, so the delete this in Release reaches the most derived fake.
  virtual ~FakeObject() = default;

  // IUnknown, IInspectable and First all answer with the First base. The fold over Rest stops at
  // the first matching interface, and a match adds a reference that the caller then owns.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == __uuidof(First)) {
      *out = static_cast<First*>(this);
    } else {
      (void)((iid == __uuidof(Rest) ? (*out = static_cast<Rest*>(this), true) : false) || ...);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The count starts at 1 (see references_), so whoever creates an object holds one reference and
  // must release it once. The object deletes itself when the count reaches 0.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // The IInspectable metadata methods are not used by these tests and answer E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> references_{1};
};

class FakeXmlDocument final : public FakeObject<IXmlDocument, IXmlDocumentIO> {
 public:
  // Keeps the text so that the notification factory can copy it into the toast it makes.
  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    loaded = RuntimeStringView(xml);
    return S_OK;
  }
  std::wstring loaded;
};

class FakeNotification final : public FakeObject<IToastNotification> {
 public:
  explicit FakeNotification(std::wstring xml) : xml(std::move(xml)) {}
  const std::wstring xml;
};

class FakeNotificationFactory final : public FakeObject<IToastNotificationFactory> {
 public:
  // Only documents made by this fake runtime are accepted; any other content gives E_INVALIDARG.
  // The new notification is handed out with its initial reference.
  HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** out) override {
    auto* document = dynamic_cast<FakeXmlDocument*>(content);
    if (document == nullptr) return E_INVALIDARG;
    *out = new FakeNotification(document->loaded);
    return S_OK;
  }
};

// Stands in for the system's runtime: counts the toast manager's factory
// calls and records the notifiers' ids and the toasts shown.
class FakeRuntime final : public ToastRuntime {
 public:
  HRESULT manager_result = S_OK;
  HRESULT show_result = S_OK;
  // What the notifiers answer when asked whether their toasts can show.
  NotificationSetting setting = NotificationSetting::kEnabled;
  HRESULT setting_result = S_OK;
  std::function<void()> on_manager_factory;

  std::atomic<int> manager_factory_calls{0};
  std::atomic<bool> manager_asked_in_apartment{false};
  std::mutex mutex;
  std::vector<std::wstring> notifier_ids;
  std::vector<std::wstring> shown;

  // A request for the toast manager is counted first and the hook runs after that. A non-zero
  // count therefore already includes the call in progress.
  HRESULT GetActivationFactory(const wchar_t* class_id, REFIID iid, void** factory) override {
    *factory = nullptr;
    const std::wstring name = class_id;
    if (name == kToastNotificationManagerClass) {
      ++manager_factory_calls;
      APTTYPE type;
      APTTYPEQUALIFIER qualifier;
      // CoGetApartmentType fails on a thread that has entered no apartment, so this flag records
      // whether the code under test entered one before asking.
      manager_asked_in_apartment = SUCCEEDED(CoGetApartmentType(&type, &qualifier));
      if (on_manager_factory) on_manager_factory();
      // The failure is given only after the call has been counted and the hook has run, so the
      // failing tests still see how often set-up was tried.
      if (FAILED(manager_result)) return manager_result;
      // Answer queries for the requested interface and then drops the creation reference. On
      // success only the caller's reference is left; on failure the object deletes itself.
      return Answer<IToastNotificationManagerStatics>(new Manager(*this), iid, factory);
    }
    if (name == kToastNotificationClass) {
      return Answer<IToastNotificationFactory>(new FakeNotificationFactory(), iid, factory);
    }
    return REGDB_E_CLASSNOTREG;
  }

  // The XML document is the only class this runtime activates; the instance is returned with its
  // initial reference.
  HRESULT ActivateInstance(const wchar_t* class_id, IInspectable** instance) override {
    if (std::wstring(class_id) != kXmlDocumentClass) return REGDB_E_CLASSNOTREG;
    *instance = static_cast<IXmlDocument*>(new FakeXmlDocument());
    return S_OK;
  }

 private:
  class Notifier final : public FakeObject<IToastNotifier> {
   public:
    explicit Notifier(FakeRuntime& runtime) : runtime_(runtime) {}
    // The toast must come from this runtime, and show_result can refuse it before anything is
    // recorded. The record is taken under the mutex because many threads show at once.
    HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) override {
      auto* toast = dynamic_cast<FakeNotification*>(notification);
      if (toast == nullptr) return E_INVALIDARG;
      if (FAILED(runtime_.show_result)) return runtime_.show_result;
      std::lock_guard lock(runtime_.mutex);
      runtime_.shown.push_back(toast->xml);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(IToastNotification*) override { return E_NOTIMPL; }
    // The setting is written even when a failure is returned, so a test can pair any setting with
    // a failing answer.
    HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* setting) override {
      *setting = runtime_.setting;
      return runtime_.setting_result;
    }

   private:
    FakeRuntime& runtime_;
  };

  class Manager final : public FakeObject<IToastNotificationManagerStatics> {
   public:
    explicit Manager(FakeRuntime& runtime) : runtime_(runtime) {}
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier**) override { return E_NOTIMPL; }
    // Every notifier id is recorded, including the one made during set-up. Notifiers keep a
    // reference to the runtime, so the runtime must outlive them.
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifier** out) override {
      {
        std::lock_guard lock(runtime_.mutex);
        runtime_.notifier_ids.emplace_back(RuntimeStringView(id));
      }
      *out = new Notifier(runtime_);
      return S_OK;
    }

   private:
    FakeRuntime& runtime_;
  };

  template <typename Interface, typename Object>
  static HRESULT Answer(Object* object, REFIID iid, void** out) {
    const HRESULT result = object->QueryInterface(iid, out);
    object->Release();
    return result;
  }
};

// The expected document holds both lines, the long duration, the default sound and an image with
// an empty source.
const std::wstring kFirstLine = L"MorvaleKro开始下载";
const std::wstring kSecondLine = L"MorvaleKro将为您在电脑上启动手机软件，请稍候";
const std::wstring kInstallerToastXml =
    L"<toast duration=\"long\"><visual><binding template=\"ToastImageAndText03\"><image id=\"1\" src=\"\"/>"
    L"<text id=\"1\">MorvaleKro开始下载</text><text id=\"2\">MorvaleKro将为您在电脑上启动手机软件，请稍候</text>"
    L"</binding></visual><audio src=\"ms-winsoundevent:Notification.Default\"/></toast>";

// Runs `body` on `count` threads that start together. The gate is a count
// under a mutex: this toolchain's std::latch can miss its wake-up and leave
// the threads waiting for good.
template <typename Body>
void OnThreads(int count, Body body) {
  // Each thread raises the count under the mutex, and the last to arrive wakes the rest. The wait
  // checks its predicate, so a thread that arrives after the wake-up does not block. With a count
  // of 3, the third thread sees 3 and goes straight on.
  std::mutex mutex;
  std::condition_variable all_arrived;
  int arrived = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&] {
      {
        std::unique_lock lock(mutex);
        if (++arrived == count) all_arrived.notify_all();
        all_arrived.wait(lock, [&] { return arrived == count; });
      }
      body();
    });
  }
  for (auto& thread : threads) thread.join();
}

// Holds the first set-up call until every thread has entered `Show`, so that
// a set-up that is not once-only would be entered again meanwhile.
void HoldFirstSetUpUntil(FakeRuntime& runtime, const std::atomic<int>& entered, int count) {
  // The hook bails out unless this is the set-up call, so later factory calls, one per toast, pass
  // straight through. The 10-second limit keeps the test from spinning forever if the threads
  // never all enter.
  runtime.on_manager_factory = [&runtime, &entered, count] {
    if (runtime.manager_factory_calls != 1) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (entered < count && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  };
}

TEST(ToastXml, CarriesBothLinesOnTheTwoLineTemplateWithLongDurationAndDefaultSound) {
  EXPECT_EQ(BuildToastXml(kFirstLine, kSecondLine), kInstallerToastXml);
}

// The cases escape all five markup characters, drop BEL and NUL, and keep tab and newline. The NUL
// is appended on its own because a literal would end at it.
TEST(ToastXml, EscapesMarkupAndLeavesOutWhatXmlCannotCarry) {
  const struct {
    std::wstring text;
    std::wstring written;
  } cases[] = {
      {L"a & b", L"a &amp; b"},
      {L"<b>x</b>", L"&lt;b&gt;x&lt;/b&gt;"},
      {L"\"q\" 'a'", L"&quot;q&quot; &apos;a&apos;"},
      {std::wstring(L"bell\x07|nul") + L'\0' + L"|", L"bell|nul|"},
      {L"tab\tline\nend", L"tab\tline\nend"},
  };
  for (const auto& c : cases) {
    // An empty second line gives an empty second text element, which the expected text includes.
    const std::wstring xml = BuildToastXml(c.text, L"");
    EXPECT_NE(xml.find(L"<text id=\"1\">" + c.written + L"</text><text id=\"2\"></text>"), std::wstring::npos)
        << xml;
  }
}

// The manager is unregistered, so all 16 threads get kNotReady. A later call also gets kNotReady
// while the factory count stays at 1, which shows the failure is kept and not retried.
TEST(ToastCenter, SetsUpOnceWhenManyThreadsAskAtOnceAndDoesNotRetryAFailure) {
  constexpr int kThreads = 16;
  FakeRuntime runtime;
  runtime.manager_result = REGDB_E_CLASSNOTREG;
  std::atomic<int> entered{0};
  HoldFirstSetUpUntil(runtime, entered, kThreads);
  ToastCenter center(runtime);
  std::atomic<int> not_ready{0};
  OnThreads(kThreads, [&] {
    // Each thread has its own multithreaded apartment for the length of its call.
    const ComApartment apartment(ComApartment::kMultithreaded);
    ++entered;
    if (center.Show(kFirstLine, kSecondLine) == ToastCenter::Result::kNotReady) ++not_ready;
  });
  EXPECT_EQ(not_ready, kThreads);
  EXPECT_EQ(center.Show(kFirstLine, kSecondLine), ToastCenter::Result::kNotReady);
  EXPECT_EQ(runtime.manager_factory_calls, 1);
}

// Set-up makes one notifier and each toast makes another: with 8 threads that is 9 factory calls
// and 9 notifier ids, all under the installer's id.
TEST(ToastCenter, ShowsEveryToastAfterOneSetUpUnderTheInstallersId) {
  constexpr int kThreads = 8;
  FakeRuntime runtime;
  std::atomic<int> entered{0};
  HoldFirstSetUpUntil(runtime, entered, kThreads);
  ToastCenter center(runtime);
  std::atomic<int> shown{0};
  OnThreads(kThreads, [&] {
    const ComApartment apartment(ComApartment::kMultithreaded);
    ++entered;
    if (center.Show(kFirstLine, kSecondLine) == ToastCenter::Result::kShown) ++shown;
  });
  EXPECT_EQ(shown, kThreads);
  // One factory call for the set-up, then one per toast.
  EXPECT_EQ(runtime.manager_factory_calls, 1 + kThreads);
  ASSERT_EQ(runtime.shown.size(), static_cast<size_t>(kThreads));
  for (const auto& xml : runtime.shown) EXPECT_EQ(xml, kInstallerToastXml);
  ASSERT_EQ(runtime.notifier_ids.size(), static_cast<size_t>(1 + kThreads));
  for (const auto& id : runtime.notifier_ids) EXPECT_EQ(id, L"MorvaleKro安装器");
}

// A fresh thread starts in no apartment. The fake saw an apartment during the call, and
// CO_E_NOTINITIALIZED afterwards shows that ShowToast left it.
TEST(ShowToast, EntersAnApartmentForTheCallAndLeavesItAfterwards) {
  FakeRuntime runtime;
  ToastCenter center(runtime);
  HRESULT after = S_OK;
  std::thread([&] {
    ShowToast(center, kFirstLine, kSecondLine);
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    after = CoGetApartmentType(&type, &qualifier);
  }).join();
  EXPECT_TRUE(runtime.manager_asked_in_apartment);
  EXPECT_EQ(runtime.shown.size(), 1u);
  EXPECT_EQ(after, CO_E_NOTINITIALIZED);
}

// The thread's own CoUninitialize balances its own CoInitializeEx; ShowToast must leave the
// single-threaded apartment in place.
TEST(ShowToast, KeepsTheSingleThreadedApartmentOfACallerThatHasOne) {
  FakeRuntime runtime;
  ToastCenter center(runtime);
  APTTYPE after = APTTYPE_MTA;
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ShowToast(center, kFirstLine, kSecondLine);
    APTTYPEQUALIFIER qualifier;
    CoGetApartmentType(&after, &qualifier);
    CoUninitialize();
  }).join();
  EXPECT_EQ(runtime.shown.size(), 1u);
  EXPECT_TRUE(after == APTTYPE_STA || after == APTTYPE_MAINSTA) << after;
}

// The two calls on the unavailable runtime give two initialize failures but only one notifier
// line, since set-up is tried once. 0x80040154 is REGDB_E_CLASSNOTREG.
TEST(ShowToast, LogsEachToastThatCouldNotBeShown) {
  test_support::LogCapture log;
  FakeRuntime unavailable;
  unavailable.manager_result = REGDB_E_CLASSNOTREG;
  ToastCenter no_platform(unavailable);
  ShowToast(no_platform, kFirstLine, kSecondLine);
  ShowToast(no_platform, kFirstLine, kSecondLine);
  FakeRuntime refusing;
  refusing.show_result = E_ACCESSDENIED;
  ToastCenter refused(refusing);
  ShowToast(refused, kFirstLine, kSecondLine);
  // Windows takes a toast it will not show: the id is blocked, or not
  // registered (then the setting cannot be read).
  const struct {
    NotificationSetting setting;
    HRESULT result;
  } blocked[] = {
      {NotificationSetting::kDisabledForApplication, S_OK}, {NotificationSetting::kDisabledForUser, S_OK},
      {NotificationSetting::kDisabledByGroupPolicy, S_OK},  {NotificationSetting::kDisabledByManifest, S_OK},
      {NotificationSetting::kEnabled, HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
  };
  // Each blocked case gets a fresh runtime and center, so set-up succeeds again and only the
  // setting decides. Nothing may be recorded as shown.
  for (const auto& b : blocked) {
    FakeRuntime runtime;
    runtime.setting = b.setting;
    runtime.setting_result = b.result;
    ToastCenter center(runtime);
    ShowToast(center, kFirstLine, kSecondLine);
    EXPECT_TRUE(runtime.shown.empty()) << static_cast<int>(b.setting);
  }
  const std::string text = log.StopAndRead();
  EXPECT_EQ(CountOf(text, "[ShowToast]: WinToast::initialize fail\n"), 2u) << text;
  EXPECT_EQ(CountOf(text, "toast notifier unavailable: 0x80040154\n"), 1u) << text;
  // Six failures: one from the refusing runtime and five from the blocked cases.
  EXPECT_EQ(CountOf(text, "[ShowToast]: showToast fail\n"), 6u) << text;
  // Three of the blocked cases are checked by their exact line; 0x80070490 is
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND), the case whose setting cannot be read.
  for (const char* line : {"toasts of MorvaleKro安装器 are not shown: setting 1, 0x00000000\n",
                           "toasts of MorvaleKro安装器 are not shown: setting 4, 0x00000000\n",
                           "toasts of MorvaleKro安装器 are not shown: setting 0, 0x80070490\n"}) {
    EXPECT_EQ(CountOf(text, line), 1u) << line;
  }
}

// Wine registers no toast manager: the set-up fails once and every toast is
// logged.
TEST(ShowToast, SystemRuntimeWithoutToastManagerLogsTheFailure) {
  // The four threads use the default ShowToast, backed by the real runtime. Each logs its own
  // initialize failure, but set-up is tried once, so the notifier line appears only once.
  ASSERT_NE(WindowsRuntime(), nullptr) << "combase.dll's runtime functions";
  test_support::LogCapture log;
  OnThreads(4, [] { ShowToast(kFirstLine, kSecondLine); });
  const std::string text = log.StopAndRead();
  EXPECT_EQ(CountOf(text, "[ShowToast]: WinToast::initialize fail\n"), 4u) << text;
  EXPECT_EQ(CountOf(text, "toast notifier unavailable: "), 1u) << text;
}

}  // namespace
