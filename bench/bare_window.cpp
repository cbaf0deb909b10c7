// The yardstick of bench/startup.py: a bare Qt window (one label), whose
// first frame is written to MELVORA_STARTUP_TRACE as the program does it.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <ctime>

namespace {
// Application-wide filter that stamps the first paint of a top-level widget in wall-clock
// nanoseconds, which another process can compare with its own clock.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(const QString& path) : file_(path) { file_.open(QIODevice::WriteOnly | QIODevice::Append); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The application's filter also sees events for objects that aren't widgets, so
        // isWidgetType() has to come before the cast.
        if (!done_ && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            done_ = true;
            // A filter runs before the widget handles the event, so nothing is painted yet; the
            // zero timer fires once control is back in the event loop.
            QTimer::singleShot(0, this, [this] {
                timespec ts{};
                clock_gettime(CLOCK_REALTIME, &ts);
                file_.write(QByteArray("bare drawn ")
                            + QByteArray::number(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec) + "\n");
                file_.flush();
            });
        }
        // False lets the paint go on to the widget.
        return false;
    }
private:
    QFile file_;
    bool done_ = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("MELVORA_STARTUP_TRACE"))
        app.installEventFilter(new FirstFrame(qEnvironmentVariable("MELVORA_STARTUP_TRACE")));
    QLabel label(QStringLiteral("A bare Qt window"));
    label.setObjectName(QStringLiteral("bare"));
    label.resize(480, 300);
    label.show();
    return QApplication::exec();
}
