#pragma once

// The conversation between the program and lorvane-server, one TLS WebSocket
// per client. Every message is one binary frame holding one CBOR map (see
// wire.h for how values are written).
//
// Client to server, a request:   {"id": int, "op": text, "args": map}
// Server to client, its answer:  {"id": int, "ok": map}
//                            or  {"id": int, "error": {"code": text, "message": text}}
//                                 a failed write whose commit was under way adds
//                                 "outcomeUnknown": true: it may be stored; send it again
// Server to client, unasked:     {"push": text, ...}
//
// Requests are answered in any order; a client matches answers by id. A request
// that needs an account and comes before "authenticate" (or after the access
// token ran out) fails "unauthenticated". Every database request is judged by the
// access rules as the authenticated account: the client's own checks are only a
// courtesy.

namespace lorvane::remote::protocol {

inline constexpr int kVersion = 1;

// ---- session
// hello        {"version": int}                      -> {"version": int, "serverTime": int micros,
//                                                        "storeReachable": bool}
// authenticate {"accessToken": text}                 -> {"account": account}
//              "unauthenticated" for an expired, forged or revoked token
inline constexpr auto Hello = "hello";
inline constexpr auto Authenticate = "authenticate";

// ---- identity (answers carrying tokens: {"account": account, "accessToken": text,
//      "refreshToken": text, "expiresIn": int seconds})
// signIn          {"email", "password"}               -> tokens; the connection is authenticated
// refresh         {"refreshToken"}                    -> tokens (the refresh token is replaced);
//                                                        the connection is authenticated
// signOut         {}                                  -> {} the session's refresh token is revoked
// createAccount   {"email", "password", "displayName"} -> {"uid": text}
// deleteCreatedAccount {"uid"}                        -> {} only an account this connection created
// sendPasswordResetEmail {"email"}                    -> {"queuedOnly": bool} true when no mail service
//                                                        is set up and the mail waits in the queue
// reauthenticate  {"email", "password"}               -> {}
// updatePassword  {"newPassword"}                     -> {}
// updateProfile   {"displayName", "photoUrl"}         -> {"account": account}
inline constexpr auto SignIn = "signIn";
inline constexpr auto Refresh = "refresh";
inline constexpr auto SignOut = "signOut";
inline constexpr auto CreateAccount = "createAccount";
inline constexpr auto DeleteCreatedAccount = "deleteCreatedAccount";
inline constexpr auto SendPasswordResetEmail = "sendPasswordResetEmail";
inline constexpr auto Reauthenticate = "reauthenticate";
inline constexpr auto UpdatePassword = "updatePassword";
inline constexpr auto UpdateProfile = "updateProfile";

// ---- database
// get          {"path": text}                          -> {"doc": document}
// query        {"query": query}                        -> {"docs": [document]}
// aggregate    {"query": query, "sums": [text]}        -> {"count": int, "sums": {field: double}}
// commit       {"writes": [write], "writeId": text}    -> {}
//              "writeId" (optional, at most 64 characters) names the write: the
//              server keeps it, for the signed-in account, in the write's own
//              commit for ten minutes, and a write sent again under a kept id
//              succeeds without being applied again. Likewise for txCommit,
//              whose reads are then not compared either.
// txCommit     {"reads": [{"path", "exists": bool, "updateTime": int, "data": map}],
//               "queries": [{"query": query, "docs": [{"path", "updateTime": int, "data": map}]}],
//               "writes": [write], "writeId": text}    -> {}
//              "aborted" when anything read changed since: the client runs the
//              transaction's function again. "data" (optional) is what was read:
//              update times are whole milliseconds, and two commits may share one
//              A kept id stands for the write it was kept with: another write
//              sent under it fails "failed-precondition" and is not applied.
// wasApplied   {"writeId": text}                       -> {"applied": bool}
//              whether the signed-in account's write under that id was applied
//              (and its id is still kept), after every write it sent before
// listenDoc    {"sub": int, "path": text}              -> {} then pushes
// listenQuery  {"sub": int, "query": query}            -> {} then pushes
// unlisten     {"sub": int}                            -> {}
inline constexpr auto Get = "get";
inline constexpr auto RunQuery = "query";
inline constexpr auto Aggregate = "aggregate";
inline constexpr auto Commit = "commit";
inline constexpr auto TxCommit = "txCommit";
inline constexpr auto WasApplied = "wasApplied";
inline constexpr auto ListenDoc = "listenDoc";
inline constexpr auto ListenQuery = "listenQuery";
inline constexpr auto Unlisten = "unlisten";

// ---- callables and object storage
// call         {"name": text, "data": map}             -> {"data": map}
// upload       {"path": text, "bytes": bytes, "contentType": text} -> {"url": text}
// downloadUrl  {"path": text}                          -> {"url": text}
// fetch        {"url": text}  (our own scheme only)    -> {"bytes": bytes}
inline constexpr auto Call = "call";
inline constexpr auto Upload = "upload";
inline constexpr auto DownloadUrl = "downloadUrl";
inline constexpr auto Fetch = "fetch";

// ---- a new school
// registerSchool {"schoolName", "region", "district", "adminName", "adminEmail",
//                 "adminPassword", "acquisitionSource", "acquisitionSourceDetail"}
//                -> {"success": bool, "message": text, "schoolId": text}
//                The sign-up page's request and answer, the same as the
//                registration service's over HTTP. Allowed before sign-in and
//                signs nobody in; a refusal is an answer with success false,
//                also when one address asks too often.
inline constexpr auto RegisterSchool = "registerSchool";

// ---- pushes
// {"push": "snapshot", "sub": int, "doc": document}     a document listener's snapshot
// {"push": "snapshot", "sub": int, "docs": [document]}  a query listener's snapshot
// {"push": "listenError", "sub": int, "error": {...}}   the listener ended
// {"push": "signedOut"}   the account was disabled, deleted or its session revoked
// {"push": "storeState", "reachable": bool}   the server lost or found its database again
inline constexpr auto Snapshot = "snapshot";
inline constexpr auto ListenError = "listenError";
inline constexpr auto SignedOut = "signedOut";
inline constexpr auto StoreState = "storeState";

// What a client is told when the server's own database fails; the failure's
// own text (hosts, ports, statements) stays in the server's log.
inline constexpr auto kStoreUnavailableMessage = "The school server cannot reach its database just now. Try again in a while.";

}  // namespace lorvane::remote::protocol
