#pragma once
#include <QString>

#include <cstdint>
#include <exception>
#include <new>
#include <utility>

namespace stdBGenlCommon {

// Application facts, empty until InitCommon fills them from the version record.
struct AppFacts {
    QString title;
    QString copyright;
    int16_t major = 0;
    int16_t minor = 0;
};
const AppFacts& App();
void InitCommon();

// Shows at most three reports per run; every call is counted, shown or not.
bool ReportError(const QString& location, int16_t code, const QString& description);
int32_t reportCount();

// Code narrowed to 16 bits; codes that do not fit are reported as 32767 (never a printing code).
int16_t narrowCode(int32_t code);

// Reports whatever a failed step threw (Failure, std::exception or anything else).
void reportCurrentException(const QString& location);

// The guarded-procedure convention: each step runs; a step that throws is reported under
// the location name and the next step runs. Nothing reaches the caller.
class Guarded {
public:
    explicit Guarded(QString location) : location_(std::move(location)) {}
    // True when the step finished without a failure.
    template <class Step>
    bool step(Step&& s)
    {
        try {
            std::forward<Step>(s)();
            return true;
        } catch (...) {
            reportCurrentException(location_);
            return false;
        }
    }
    const QString& location() const { return location_; }

private:
    QString location_;
};

// A step whose failures are ignored on purpose; running out of memory is reported all the
// same under the location name, never passed over in silence.
template <class Step>
void quietStep(const QString& location, Step&& s)
{
    try {
        std::forward<Step>(s)();
    } catch (const std::bad_alloc&) {
        reportCurrentException(location);
    } catch (...) {  // ignored on purpose
    }
}

// The location under which a failure is reported when neither its handler nor any caller has
// a handler of its own (the event loop's last resort uses it too).
QString eventLoopLocation();

// Runs a slot body as one guarded step, so that no failure crosses a signal/slot connection.
template <class Body>
void guardedSlot(const QString& location, Body&& body)
{
    Guarded(location).step(std::forward<Body>(body));
}

}  // namespace stdBGenlCommon
