// The payment gateway keys' vault: sealed at rest under a key only the server
// holds, saved and revoked by the savePaymentConfig callable, and never handed
// back to any client, whether by a document read or by a callable's answer.
#include "server_fixture.h"

#include "school_server/gateway_vault.h"

#include <QDir>
#include <QFile>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

// The tests save keys through the callable as a given user, then look at the result from three
// sides: the raw stored documents, the vault that can unseal them, and the clients bound by the
// access rules.
class GatewayVaultTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}});
        seed(schoolDoc("B"), {{"name", "Beta"}, {"status", "active"}});
        admin = createUser("abena@example.com", "pass-word-1", {{"role", "admin"}, {"schoolId", "A"}});
    }

    // A null key is left out of the call altogether, while an empty or blank one is sent as it is,
    // so both forms of "no new key" can be tried. The future is returned unawaited so that a test
    // can take either the answer or the failure code.
    QFuture<ValueMap> save(const QString &uid, const QString &gateway, const QString &publicKey,
                           const QString &secretKey, const QString &schoolId = "A")
    {
        ValueMap data{{"schoolId", schoolId},
                      {"paymentConfig", ValueMap{{"mode", "online"},
                                                 {"gateway", gateway},
                                                 {"acceptedMethods", cloud::ValueList{"cash", "card"}}}}};
        if (!publicKey.isNull())
            data.insert("publicKey", publicKey);
        if (!secretKey.isNull())
            data.insert("secretKey", secretKey);
        return runtime->callables().call("savePaymentConfig", data, Principal{uid});
    }
    DocumentPath keysDoc(const QString &school = "A") const
    {
        return DocumentPath({"schools", school, "gatewayCredentials", "keys"});
    }
    DocumentPath savedDoc(const QString &school = "A") const
    {
        return DocumentPath({"schools", school, "gatewayCredentials", "saved"});
    }
    // Opens the vault afresh from the data folder on each call, so a value that comes back was
    // unsealed with the key kept in the file and not with one held in memory. Gives nullopt when
    // nothing is saved under the name.
    std::optional<QString> vaultValue(const QString &name) const
    {
        return lorvane::test::await(GatewayVault::open(dir.filePath("data"))->read(server(), "A", name));
    }
    // The names are the document's fields, less the time stamp that is stored beside them.
    QStringList savedNames(const QString &school = "A") const
    {
        QStringList names = read(savedDoc(school)).keys();
        names.removeAll("updatedAt");
        return names;
    }

    QString admin;
};

TEST_F(GatewayVaultTest, KeysAreSealedAtRestAndTheAnswerTellsOnlyWhatIsSaved)
{
    // The spaces around the public key are there to be trimmed: the vault is expected to return
    // "pk_live_abc" below. Comparing the whole answer makes any extra field, such as a key echoed
    // back, fail the test.
    const ValueMap answer = await(save(admin, "paystack", "  pk_live_abc  ", "sk_live_secret"));
    EXPECT_EQ(answer, (ValueMap{{"publicKeySaved", true}, {"secretKeySaved", true}}));

    // The school document holds the configuration and nothing secret.
    const ValueMap school = read(schoolDoc("A"));
    // The whole map is compared, so a key that slipped into the configuration would fail here.
    EXPECT_EQ(school.value("paymentConfig"),
              Value(ValueMap{{"mode", "online"}, {"gateway", "paystack"},
                             {"acceptedMethods", cloud::ValueList{"cash", "card"}}}));
    EXPECT_TRUE(school.value("updatedAt").isTimestamp());

    // Stored sealed: the clear text appears nowhere in the store's record.
    const ValueMap keys = read(keysDoc());
    for (const char *name : {"paystackPublicKey", "paystackSecretKey"}) {
        ASSERT_TRUE(keys.value(name).isString()) << name;
        EXPECT_TRUE(keys.value(name).toString().startsWith("v1:")) << name;
    }
    EXPECT_FALSE(keys.value("paystackSecretKey").debugString().contains("sk_live_secret"));
    EXPECT_NE(keys.value("paystackPublicKey"), keys.value("paystackSecretKey"));
    EXPECT_EQ(vaultValue("paystackPublicKey"), std::optional<QString>("pk_live_abc"));
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::optional<QString>("sk_live_secret"));
    EXPECT_EQ(savedNames(), (QStringList{"paystackPublicKey", "paystackSecretKey"}));

    // The key lives in a file of the data folder that only its owner may read.
    QFile keyFile(QDir(dir.filePath("data")).filePath(GatewayVault::kKeyFileName));
    ASSERT_TRUE(keyFile.exists());
    EXPECT_EQ(keyFile.size(), 32);
    // Qt may also report the User flags, which describe the current user's own access, so they are
    // masked out. What remains must be exactly the owner's read and write; any group or other
    // permission breaks the equality.
    EXPECT_EQ(keyFile.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(GatewayVaultTest, ABlankKeyKeepsTheSavedOneAndAnotherGatewayRevokesTheOldKeys)
{
    await(save(admin, "paystack", "pk_1", "sk_1"));
    // Sealing the same text twice gives different results, so finding this very string again after
    // the next save shows that the stored key was left alone and not sealed anew.
    const Value sealedPublic = read(keysDoc()).value("paystackPublicKey");

    EXPECT_EQ(await(save(admin, "paystack", QString(), "sk_2")),
              (ValueMap{{"publicKeySaved", true}, {"secretKeySaved", true}}));
    EXPECT_EQ(read(keysDoc()).value("paystackPublicKey"), sealedPublic);
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::optional<QString>("sk_2"));

    // Blanks (and blanks only) for another gateway: the old keys are gone.
    EXPECT_EQ(await(save(admin, "flutterwave", "   ", QString())),
              (ValueMap{{"publicKeySaved", false}, {"secretKeySaved", false}}));
    QStringList left = read(keysDoc()).keys();
    left.removeAll("updatedAt");
    EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();
    EXPECT_TRUE(savedNames().isEmpty());
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::nullopt);

    await(save(admin, "kowri", "api-1", QString()));
    // Only a public key was given, so only its name is listed, formed from the gateway's id and
    // the kind of key.
    EXPECT_EQ(savedNames(), QStringList{"kowriPublicKey"});
}

TEST_F(GatewayVaultTest, OnlyTheSchoolsAdministratorOrTheOperatorMaySave)
{
    const QString teacher = createUser("yaw@example.com", "pass-word-1", {{"role", "teacher"}, {"schoolId", "A"}});
    const QString accountant = createUser("kojo@example.com", "pass-word-1", {{"role", "accountant"}, {"schoolId", "A"}});
    const QString otherAdmin = createUser("esi@example.com", "pass-word-1", {{"role", "admin"}, {"schoolId", "B"}});
    const QString operatorUid = createUser("op@example.com", "pass-word-1", {{"role", "super_admin"}});

    // The refused calls come before any successful one, so that the two checks after them can show
    // that a refusal writes neither keys nor configuration.
    for (const QString &uid : {teacher, accountant, otherAdmin})
        EXPECT_EQ(failureCode(save(uid, "paystack", "pk", "sk")), "permission-denied") << uid.toStdString();
    EXPECT_EQ(failureCode(save(QString(), "paystack", "pk", "sk")), "unauthenticated");
    EXPECT_FALSE(exists(keysDoc()));
    EXPECT_FALSE(read(schoolDoc("A")).contains("paymentConfig"));

    // An empty failure code means success: the operator may save for a school without belonging to
    // it.
    EXPECT_EQ(failureCode(save(operatorUid, "paystack", "pk", "sk", "B")), "");
    // This administrator belongs to school A, so a school that does not exist is refused in the
    // same way as a foreign one, and the answer does not tell which it was.
    EXPECT_EQ(failureCode(save(admin, "paystack", "pk", "sk", "missing")), "permission-denied");
}

TEST_F(GatewayVaultTest, RefusesArgumentsThatAreNoConfiguration)
{
    // Every call is made by the school's own administrator, so a refusal can only come from the
    // arguments. Apart from the first, each row has a single faulty field in an otherwise complete
    // configuration, which ties the failure to the fault named in the row.
    const struct {
        const char *what;
        ValueMap data;
    } cases[] = {
        {"no configuration", {{"schoolId", "A"}}},
        {"a gateway that is no id",
         {{"schoolId", "A"},
          {"paymentConfig", ValueMap{{"mode", "online"}, {"gateway", "pay stack"}, {"acceptedMethods", cloud::ValueList{}}}}}},
        {"methods that are no list",
         {{"schoolId", "A"},
          {"paymentConfig", ValueMap{{"mode", "online"}, {"gateway", "paystack"}, {"acceptedMethods", "cash"}}}}},
        {"a key that is too long",
         {{"schoolId", "A"},
          {"paymentConfig", ValueMap{{"mode", "online"}, {"gateway", "paystack"}, {"acceptedMethods", cloud::ValueList{}}}},
          {"secretKey", QString(513, 'k')}}},
        {"a key that is no text",
         {{"schoolId", "A"},
          {"paymentConfig", ValueMap{{"mode", "online"}, {"gateway", "paystack"}, {"acceptedMethods", cloud::ValueList{}}}},
          {"publicKey", 42}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureCode(runtime->callables().call("savePaymentConfig", c.data, Principal{admin})),
                  "invalid-argument")
            << c.what;
}

TEST_F(GatewayVaultTest, NoClientReadsOrWritesTheKeysAndStaffSeeOnlyWhichAreSaved)
{
    await(save(admin, "paystack", "pk_1", "sk_1"));
    const QString teacher = createUser("yaw@example.com", "pass-word-1", {{"role", "teacher"}, {"schoolId", "A"}});
    const QString operatorUid = createUser("op@example.com", "pass-word-1", {{"role", "super_admin"}});

    // The administrator who saved the keys and the operator are refused just like the teacher. The
    // collection query fails too, since its results would include the sealed document.
    for (const QString &uid : {admin, teacher, operatorUid}) {
        const auto client = runtime->clientFor(uid);
        EXPECT_EQ(failureCode(client->get(keysDoc())), "permission-denied") << uid.toStdString();
        EXPECT_EQ(failureCode(client->get(cloud::Query::collection(
                      cloud::CollectionPath({"schools", "A", "gatewayCredentials"})))),
                  "permission-denied");
        EXPECT_EQ(failureCode(client->set(keysDoc(), {{"paystackSecretKey", "sk_clear"}})), "permission-denied");
        // The list of saved names can be read by staff but not written, or it could claim a key
        // that the vault does not hold.
        EXPECT_EQ(failureCode(client->set(savedDoc(), {{"paystackSecretKey", true}})), "permission-denied");
    }
    // The value is still true and not the key, which also shows that the refused writes above
    // changed nothing.
    EXPECT_EQ(await(runtime->clientFor(teacher)->get(savedDoc())).data.value("paystackSecretKey"), Value(true));

    // Nor may a credential be put into the school document, which every member reads.
    const auto client = runtime->clientFor(admin);
    // Tried both nested inside paymentConfig and, below, as a field of its own, because a rule
    // that looks at only one level would miss the other.
    EXPECT_EQ(failureCode(client->update(schoolDoc("A"), {{"paymentConfig", ValueMap{{"paystackSecretKey", "sk"}}}})),
              "permission-denied");
    EXPECT_EQ(failureCode(client->update(schoolDoc("A"), {{"flutterwavePublicKey", "pk"}})), "permission-denied");
}

TEST_F(GatewayVaultTest, ASealedValueOpensOnlyForItsSchoolAndNameUnderTheSameKey)
{
    const auto vault = GatewayVault::open(dir.filePath("data"));
    const QString sealed = vault->seal("A", "paystackSecretKey", "sk_live_9");
    EXPECT_NE(vault->seal("A", "paystackSecretKey", "sk_live_9"), sealed);  // a fresh nonce each time

    // The key file is made once: a second opening reads the same key.
    EXPECT_EQ(GatewayVault::open(dir.filePath("data"))->unseal("A", "paystackSecretKey", sealed),
              std::optional<QString>("sk_live_9"));
    // School and name are part of what the seal covers: a sealed text copied to another school or
    // to another field does not open, even with the right key.
    EXPECT_EQ(vault->unseal("B", "paystackSecretKey", sealed), std::nullopt);
    EXPECT_EQ(vault->unseal("A", "paystackPublicKey", sealed), std::nullopt);
    QString tampered = sealed;
    // Changes one character near the end, choosing B if it is already A, so that the text always
    // differs from the sealed one.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(vault->unseal("A", "paystackSecretKey", tampered), std::nullopt);
    // A clear text that was never sealed gives nullopt too; it is not passed through as if it were
    // a key.
    EXPECT_EQ(vault->unseal("A", "paystackSecretKey", "sk_live_9"), std::nullopt);

    // Opening a vault on an empty folder makes a new key there, and a value sealed under the first
    // key does not open with it.
    QTemporaryDir other;
    EXPECT_EQ(GatewayVault::open(other.path())->unseal("A", "paystackSecretKey", sealed), std::nullopt);

    // A damaged key file is refused, not replaced: the saved keys would be lost.
    QFile broken(other.filePath(GatewayVault::kKeyFileName));
    // Truncating replaces the 32-byte key made just above with 5 bytes. The file is closed before
    // the vault opens again, so that the bytes have reached it.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("short");
    broken.close();
    EXPECT_THROW(GatewayVault::open(other.path()), lorvane::Error);
}

}  // namespace
}  // namespace lorvane::server::test
