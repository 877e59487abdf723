/*
 * Numeric failure codes and system errno values are turned into one throwable type. A code alone
 * takes its wording from describeCode(), whereas failureFromErrno() maps the errno to a code but
 * keeps the system's own wording. The functions return a Failure or a text and leave the throwing
 * to the caller.
 */
#include "platform/Failure.h"

#include <cerrno>
#include <cstring>

namespace platform {

// Members initialise in declaration order, so what_ must stay declared after description_: it
// converts the stored member, not the moved-from parameter. Keeping the converted text in the
// object lets what() return a pointer that stays valid as long as the exception lives and is not
// modified.
Failure::Failure(int32_t code, QString description)
    : code_(code),
      description_(std::move(description)),
      what_(description_.toStdString())
{}

Failure::Failure(int32_t code) : Failure(code, describeCode(code)) {}

QString describeCode(int32_t code)
{
    switch (code) {
    case err::InvalidCall:
        return QStringLiteral("Invalid procedure call or argument");
    case err::Overflow:
        return QStringLiteral("Overflow");
    case err::OutOfMemory:
        return QStringLiteral("Out of memory");
    case err::SubscriptOutOfRange:
        return QStringLiteral("Subscript out of range");
    case err::TypeMismatch:
        return QStringLiteral("Type mismatch");
    case err::InternalError:
        return QStringLiteral("Internal error");
    case err::BadFileName:
        return QStringLiteral("Bad file name or number");
    case err::FileNotFound:
        return QStringLiteral("File not found");
    case err::DeviceIO:
        return QStringLiteral("Device I/O error");
    case err::DiskFull:
        return QStringLiteral("Disk full");
    case err::PermissionDenied:
        return QStringLiteral("Permission denied");
    case err::PathFileAccess:
        return QStringLiteral("Path/File access error");
    case err::PathNotFound:
        return QStringLiteral("Path not found");
    case err::ObjectNotSet:
        return QStringLiteral("Object variable or With block variable not set");
    case err::InvalidPropertyValue:
        return QStringLiteral("Invalid property value");
    case err::ObjectRequired:
        return QStringLiteral("Object required");
    case err::PrinterError:
        return QStringLiteral("Printer error");
    case err::PrinterPropertyUnsupported:
        return QStringLiteral("Printer driver does not support specified property");
    case err::PrinterInfo:
        return QStringLiteral("Problem getting printer information. Make sure the printer is set up correctly");
    default:
        return QStringLiteral("Application-defined or object-defined error");
    }
}

// Takes the errno as an argument, so the caller can save it before other calls overwrite it.
// ENOENT with context "open a.txt" gives code 53 and the text "open a.txt: " followed by the
// system's message.
Failure failureFromErrno(int errnum, const QString& context)
{
    // Any errno without a case below keeps this general path and file code.
    int32_t code = err::PathFileAccess;
    switch (errnum) {
    case ENOENT:
        code = err::FileNotFound;
        break;
    case ENOTDIR:
        code = err::PathNotFound;
        break;
    // Three causes share one code; only the description still tells a read-only file system from
    // missing rights.
    case EACCES:
    case EPERM:
    case EROFS:
        code = err::PermissionDenied;
        break;
    case ENOSPC:
    case EDQUOT:
        code = err::DiskFull;
        break;
    case EIO:
        code = err::DeviceIO;
        break;
    case ENOMEM:
        code = err::OutOfMemory;
        break;
    case ENAMETOOLONG:
        code = err::BadFileName;
        break;
    default:
        break;
    }
    // strerror() may reuse its buffer on a later call, so the text is copied into a QString at
    // once.
    const QString reason = QString::fromLocal8Bit(std::strerror(errnum));
    return Failure(code, context.isEmpty() ? reason : context + QStringLiteral(": ") + reason);
}

}  // namespace platform
