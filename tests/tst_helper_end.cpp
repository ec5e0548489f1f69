// The helper client's end call (platform/linux/HelperClient) against a
// scripted helper on a bus of the test's own: it waits for the answer through
// the descriptor wait in force, so a window can stay alive meanwhile, and
// returns only once the answer has come; within one command, a refused
// authentication is not asked again, while a process that vanished is no
// refusal and another command asks anew. The client asks only when it is not
// root, so the test runs it under the account "nobody".

#include <QtTest>

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/CommandScope.h"
#include "platform/linux/HelperClient.h"
#include "platform/linux/HelperProtocol.h"
#include "platform/linux/ReadableWait.h"

using namespace std::chrono_literals;
using namespace platform::linuxos;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uid_t Nobody = 65534;

// One answer of the scripted helper to an end call: an error's name, or
// none for success, given after a delay.
struct Answer {
    std::string error;
    std::chrono::milliseconds delay{0};
};

// The helper's bus name and end call, answering from a script on a thread
// of its own.
class ScriptedHelper {
public:
    explicit ScriptedHelper(const std::string& address)
    {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0)
            return;
        bus_.reset(bus);
        const auto step = [this](const char* what, int result) {
            if (result < 0 && failure_.empty())
                failure_ = std::string(what) + ": " + std::strerror(-result);
            return result >= 0;
        };
        if (!step("address", sd_bus_set_address(bus, address.c_str())) || !step("client", sd_bus_set_bus_client(bus, 1))
            || !step("start", sd_bus_start(bus))
            || !step("object", sd_bus_add_object_vtable(bus, nullptr, helperbus::ObjectPath, helperbus::Interface,
                                                        Table, this))
            || !step("name", sd_bus_request_name(bus, helperbus::BusName, 0)))
            return;
        serving_ = std::thread([this] { Serve(); });
    }
    ~ScriptedHelper()
    {
        stop_ = true;
        if (serving_.joinable())
            serving_.join();
    }
    // Why it could not take the helper's place; empty once it serves.
    const std::string& failure() const { return failure_; }
    void Script(std::deque<Answer> answers)
    {
        const std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
    }
    int asked() const { return asked_; }
    std::pair<std::uint32_t, std::uint64_t> lastAsked() const
    {
        const std::lock_guard lock(mutex_);
        return last_;
    }

private:
    void Serve()
    {
        while (!stop_)
            if (sd_bus_process(bus_.get(), nullptr) == 0)
                sd_bus_wait(bus_.get(), 50'000);
    }
    static int End(sd_bus_message* call, void* self, sd_bus_error*)
    {
        return static_cast<ScriptedHelper*>(self)->Answer(call);
    }
    int Answer(sd_bus_message* call)
    {
        ::Answer answer{helperbus::RefusedError, {}};  // past the script's end
        {
            const std::lock_guard lock(mutex_);
            if (sd_bus_message_read(call, "ut", &last_.first, &last_.second) < 0)
                return -EINVAL;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
        }
        ++asked_;
        std::this_thread::sleep_for(answer.delay);
        return answer.error.empty() ? sd_bus_reply_method_return(call, "")
                                    : sd_bus_reply_method_errorf(call, answer.error.c_str(), "scripted");
    }
    static constexpr sd_bus_vtable Table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD(helperbus::EndProcessMethod, "ut", "", &ScriptedHelper::End, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    BusConnection bus_;
    std::string failure_;
    std::thread serving_;
    std::atomic<bool> stop_{false};
    std::atomic<int> asked_{0};
    mutable std::mutex mutex_;
    std::deque<::Answer> answers_;
    std::pair<std::uint32_t, std::uint64_t> last_{};
};

std::deque<Answer> Answers(const QStringList& errors)
{
    std::deque<Answer> answers;
    for (const QString& error : errors)
        answers.push_back({error == u"ok" ? std::string() : "com.zendra.qxport.Helper.Error." + error.toStdString()});
    return answers;
}

}  // namespace

class HelperEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QProcess bus_;
    std::unique_ptr<ScriptedHelper> helper_;
    ProcessBindings bindings_;
    bool rootAtStart_ = false;

    std::unique_ptr<HelperClient> Client() const { return std::make_unique<HelperClient>(bindings_); }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        QVERIFY(QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                          | QFile::ExeOther));
        const QString socket = folder_.filePath(QStringLiteral("bus"));
        QFile config(folder_.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>custom</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>\n"
                         "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n")
                         .arg(socket)
                         .toUtf8());
        config.close();
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                   QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        QVERIFY(bus_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);
        const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ReadOther | QFile::WriteOther;
        QVERIFY(QFile::setPermissions(socket, everyone));
        // The bus is set up as whoever runs the test; the client and the
        // scripted helper act as an account that is not root.
        rootAtStart_ = ::geteuid() == 0;
        // Root stays the saved id, to come back to at the end.
        if (rootAtStart_ && ::setresuid(Nobody, Nobody, 0) != 0)
            QFAIL("cannot act as nobody");
        QVERIFY(::geteuid() != 0);
        const std::string address = "unix:path=" + socket.toStdString();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray::fromStdString(address));
        helper_ = std::make_unique<ScriptedHelper>(address);
        QVERIFY2(helper_->failure().empty(), helper_->failure().c_str());
    }

    void cleanupTestCase()
    {
        helper_.reset();
        if (rootAtStart_)
            QVERIFY(::setresuid(0, 0, 0) == 0);
        bus_.terminate();  // our own child
        bus_.waitForFinished();
    }

    // The call waits through the wait in force, and returns only with the
    // answer, which comes late here.
    void waitsThroughTheWaitInForce()
    {
        int waits = 0;
        const ReadableWait previous = SetReadableWait([&](int descriptor, WaitDeadline deadline) {
            ++waits;
            return PollReadable(descriptor, deadline);
        });
        const auto restore = qScopeGuard([&] { SetReadableWait(previous); });
        helper_->Script({{"", 400ms}});
        const int askedBefore = helper_->asked();
        const auto start = Clock::now();
        QVERIFY(Client()->EndProcess(4321, 0x1234'5678'9abcULL));
        QVERIFY(Clock::now() - start >= 400ms);
        QVERIFY(waits >= 1);
        QCOMPARE(helper_->asked(), askedBefore + 1);
        QCOMPARE(helper_->lastAsked(), std::make_pair(std::uint32_t(4321), std::uint64_t(0x1234'5678'9abcULL)));
    }

    // A plan: "e" is an end call, "[" and "]" open and close a command.
    void refusalsWithinACommand_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("results");  // "1" ended, "0" not
        QTest::addColumn<int>("asked");
        QTest::newRow("one refusal answers the rest of the command")
            << "[eee]" << QStringList{"NotAuthorized"} << "000" << 1;
        QTest::newRow("a command opened inside another is the same command")
            << "[e[e]e]" << QStringList{"NotAuthorized"} << "000" << 1;
        QTest::newRow("the next command asks again")
            << "[ee][e]" << QStringList{"NotAuthorized", "ok"} << "001" << 2;
        QTest::newRow("outside a command every end asks")
            << "eee" << QStringList{"NotAuthorized", "NotAuthorized", "ok"} << "001" << 3;
        QTest::newRow("ends that are no refusal ask on")
            << "[eeee]" << QStringList{"NoSuchProcess", "NotAHolder", "ok", "NotAuthorized"} << "0010" << 4;
        QTest::newRow("an end after a yes still asks")
            << "[eee]" << QStringList{"ok", "NotAuthorized"} << "100" << 2;
    }
    void refusalsWithinACommand()
    {
        QFETCH(QString, plan);
        QFETCH(QStringList, answers);
        QFETCH(QString, results);
        QFETCH(int, asked);
        helper_->Script(Answers(answers));
        const int askedBefore = helper_->asked();
        const auto client = Client();
        std::vector<std::unique_ptr<platform::CommandScope>> open;
        QString ended;
        for (const QChar step : plan) {
            if (step == u'[')
                open.push_back(std::make_unique<platform::CommandScope>());
            else if (step == u']')
                open.pop_back();
            else
                ended += client->EndProcess(100 + ended.size(), 1) ? u'1' : u'0';
        }
        QCOMPARE(ended, results);
        QCOMPARE(helper_->asked() - askedBefore, asked);
    }
};

QTEST_MAIN(HelperEndTest)
#include "tst_helper_end.moc"
