#include "platform/cloud/engine_core/transaction.h"

#include <QRandomGenerator>

namespace lorvane::cloud::engine_core {

QString newDocumentId()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One draw from the system's generator for the whole id: each draw is a
    // system call, and an import asks for thousands of ids at once.
    quint32 draws[20];
    QRandomGenerator::system()->fillRange(draws);
    QString id(20, Qt::Uninitialized);
    for (int i = 0; i < 20; ++i)
        id[i] = QLatin1Char(alphabet[draws[i] % 62]);
    return id;
}

void runTransactionFunction(const std::function<void(Transaction &)> &function, Transaction &transaction)
{
    try {
        function(transaction);
    } catch (const Error &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(errc::Internal, QStringLiteral("The transaction failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        throw Error(errc::Internal, QStringLiteral("The transaction failed."));
    }
}

}  // namespace lorvane::cloud::engine_core
