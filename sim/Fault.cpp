/*
 * Maps each Fault to its control-command name and to its window caption, and maps a name back to
 * its Fault. faultFromName searches kAllFaults, so only names faultName produces are recognised.
 */
#include "Fault.h"

QString faultName(Fault fault)
{
    switch (fault) {
    case Fault::TftpTimeout:
        return QStringLiteral("tftp-timeout");
    case Fault::Silent:
        return QStringLiteral("silent");
    case Fault::RebootMid:
        return QStringLiteral("reboot-mid");
    case Fault::BadImage:
        return QStringLiteral("bad-image");
    }
    // Reached only for a value outside the enum, which gives an empty name.
    return {};
}

std::optional<Fault> faultFromName(const QString &name)
{
    // The match is exact and case-sensitive; an unknown name gives nullopt.
    for (Fault fault : kAllFaults) {
        if (faultName(fault) == name)
            return fault;
    }
    return std::nullopt;
}

QString faultLabel(Fault fault)
{
    switch (fault) {
    case Fault::TftpTimeout:
        return QStringLiteral("TFTP timeouts");
    case Fault::Silent:
        return QStringLiteral("Silent console");
    case Fault::RebootMid:
        return QStringLiteral("Reboot during transfer");
    case Fault::BadImage:
        return QStringLiteral("Corrupt firmware image");
    }
    return {};
}
