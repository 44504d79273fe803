#include "ErrorReport.h"

#include <QMessageBox>

#include <cstdio>

namespace kelvra
{

void ReportFailure(const Failure& failure)
{
    std::fprintf(stderr, "kelvra: error %d: %s\n", failure.number, failure.description.c_str());
    std::fflush(stderr);
    QMessageBox box(
        QMessageBox::Critical, QStringLiteral("kelvra"),
        QStringLiteral("Error %1:\n\n%2").arg(failure.number).arg(QString::fromStdString(failure.description)),
        QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.exec();
}

} // namespace kelvra
