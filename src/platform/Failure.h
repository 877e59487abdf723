#pragma once
#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace platform {

// Runtime failure codes in the classic numbering; descriptions live in Failure.cpp.
namespace err {
constexpr int32_t InvalidCall = 5;
constexpr int32_t Overflow = 6;
constexpr int32_t OutOfMemory = 7;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t InternalError = 51;
constexpr int32_t BadFileName = 52;
constexpr int32_t FileNotFound = 53;
constexpr int32_t DeviceIO = 57;
constexpr int32_t DiskFull = 61;
constexpr int32_t PermissionDenied = 70;
constexpr int32_t PathFileAccess = 75;
constexpr int32_t PathNotFound = 76;
constexpr int32_t ObjectNotSet = 91;
constexpr int32_t InvalidPropertyValue = 380;
constexpr int32_t ObjectRequired = 424;
constexpr int32_t PrinterError = 482;
constexpr int32_t PrinterPropertyUnsupported = 483;
constexpr int32_t PrinterInfo = 484;
}  // namespace err

// What every failing platform operation throws: a 32-bit code and a description.
class Failure : public std::exception {
public:
    Failure(int32_t code, QString description);
    explicit Failure(int32_t code);  // description from the code table
    int32_t code() const noexcept { return code_; }
    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int32_t code_;
    QString description_;
    std::string what_;
};

// The description of a code as the classic runtime words it ("Application-defined or
// object-defined error" for codes it does not know).
QString describeCode(int32_t code);

// The failure for an errno value after a system call failed, with the call's own context.
Failure failureFromErrno(int errnum, const QString& context);

}  // namespace platform
