// The network faults on the service's listener: a reset answers every connection with RST (at both ends, or at
// one while the other's leg is kept silent until that end sends), a blackhole holds every byte both ways and
// delivers it afterwards, or drops it, leaving it to each end's retransmission; either may outlast a restart of
// the stand-in.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { setTimeout as sleep } from "node:timers/promises";
import { connect } from "node:tls";
import { test } from "node:test";

import { startStandIn } from "../src/server.mjs";
import { control, openRealtime, signInByCode, startForTest, startMessage } from "./support.mjs";

const TRANSLATIONS =
  "subscription T($sessionId: String!, $language: String!) { onViewerTranslationUpdate(sessionId: $sessionId, language: $language) { translatedText } }";
// How long a test watches for something that must not happen while a fault holds.
const QUIET_MS = 500;

// A TLS connection to the listener; `outcome` settles with "secure", or the error's code.
function openTls(standIn) {
  const socket = connect({ host: "localhost", port: standIn.port, ca: standIn.ca, servername: "localhost" });
  const received = [];
  socket.on("data", (chunk) => received.push(chunk));
  const outcome = new Promise((resolve) => {
    socket.once("secureConnect", () => resolve("secure"));
    socket.once("error", (error) => resolve(error.code));
  });
  const ended = new Promise((resolve) => socket.once("close", () => resolve(socket.errored?.code ?? "closed")));
  // TLS 1.3 sends its session tickets after the handshake: once one has come, the service has nothing more to send.
  const ticketed = new Promise((resolve) => socket.once("session", resolve));
  return { socket, received, outcome, ended, ticketed, text: () => Buffer.concat(received).toString("utf8") };
}

const requestText = (port) => `POST /graphql HTTP/1.1\r\nHost: localhost:${port}\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}`;

async function until(check) {
  while (!(await check())) await sleep(20);
}

test("bad fault requests are refused", async (t) => {
  const standIn = await startForTest(t);
  for (const [path, body] of [
    ["/network/reset", {}],
    ["/network/blackhole", { ms: 0 }],
    ["/network/blackhole", { ms: 1.5 }],
    ["/network/reset", { ms: "1000" }],
    ["/network/blackhole", { ms: 11 * 60 * 1000 }],
  ]) {
    await assert.rejects(control(standIn, "POST", path, body), /400 "ms" must be a whole number/, `${path} ${JSON.stringify(body)}`);
  }
  for (const end of ["server", "", null, 1]) {
    await assert.rejects(control(standIn, "POST", "/network/reset", { ms: 1000, end }), /400 "end" must be "service", "application", "both"/, JSON.stringify(end));
  }
  assert.deepEqual(await control(standIn, "GET", "/network"), { fault: null });
});

test("a reset answers open connections with RST at once and new ones for its time; then the listener serves again", async (t) => {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com" });
  const tokens = await signInByCode(standIn, "ann@example.com");
  const realtime = await openRealtime(standIn, { token: tokens.AccessToken });
  const open = openTls(standIn);
  assert.equal(await open.outcome, "secure");

  const started = await control(standIn, "POST", "/network/reset", { ms: 60_000 });
  assert.equal(started.fault, "reset");
  assert.ok(started.connections >= 2, `the open connections: ${started.connections}`);
  assert.equal(await open.ended, "ECONNRESET");
  assert.equal(await realtime.closed, 1006);

  assert.equal(await openTls(standIn).outcome, "ECONNRESET", "a connection opened during the reset");
  assert.equal((await control(standIn, "GET", "/network")).fault, "reset");

  assert.deepEqual(await control(standIn, "POST", "/network/restore"), { fault: null });
  const after = openTls(standIn);
  assert.equal(await after.outcome, "secure");
  after.socket.end();

  // A short reset ends by itself.
  await control(standIn, "POST", "/network/reset", { ms: 200 });
  await until(async () => (await control(standIn, "GET", "/network")).fault === null);
  assert.equal(await openTls(standIn).outcome, "secure");
});

// Which legs of the open connections a reset of each end resets at once; the other is kept open and silent.
const ENDS = [
  { end: "both", application: "reset", service: "reset" },
  { end: "service", application: "kept", service: "reset" },
  { end: "application", application: "reset", service: "kept" },
];

for (const { end, application, service } of ENDS) {
  test(`a reset of end "${end}" resets the application's leg ${application === "reset" ? "at once" : "once it sends"} and the service's ${service === "reset" ? "at once" : "once it sends"}`, async (t) => {
    const standIn = await startForTest(t);
    await control(standIn, "POST", "/hosts", { identifier: "ann@example.com" });
    const tokens = await signInByCode(standIn, "ann@example.com");
    const realtime = await openRealtime(standIn, { token: tokens.AccessToken });
    realtime.send({ type: "connection_init" });
    assert.equal((await realtime.nextEvent()).type, "connection_ack");
    realtime.send(startMessage(standIn, "t1", TRANSLATIONS, { sessionId: "s1", language: "es" }, tokens.AccessToken));
    assert.equal((await realtime.nextEvent()).type, "start_ack");
    const open = openTls(standIn);
    assert.equal(await open.outcome, "secure");
    const serviceHolds = async () => (await control(standIn, "GET", "/subscriptions")).length;
    const stillOpen = async (ended) => (await Promise.race([ended, sleep(0, "open")])) === "open";

    const started = await control(standIn, "POST", "/network/reset", { ms: 60_000, end });
    assert.deepEqual([started.fault, started.end], ["reset", end]);
    assert.equal((await control(standIn, "GET", "/network")).end, end);
    if (service === "reset") await until(async () => (await serviceHolds()) === 0);
    if (application === "reset") {
      assert.equal(await realtime.closed, 1006);
      assert.equal(await open.ended, "ECONNRESET");
    }
    await sleep(QUIET_MS);
    if (service === "kept") assert.equal(await serviceHolds(), 1, "the service's leg is kept");
    if (application === "kept") {
      assert.ok((await stillOpen(realtime.closed)) && (await stillOpen(open.ended)), "the application's legs are kept");
      const published = await control(standIn, "POST", "/publish/translation", { sessionId: "s1", language: "es", translatedText: "hola" });
      assert.equal(published.delivered, 0, "the service dropped the subscription");
    }
    assert.equal(await openTls(standIn).outcome, "ECONNRESET", "a connection opened during the reset");

    // A kept leg outlasts the fault: the end that kept it learns once it sends.
    await control(standIn, "POST", "/network/restore");
    if (application === "kept") {
      await sleep(QUIET_MS);
      assert.ok(await stillOpen(realtime.closed), "silent after the fault");
      realtime.send(startMessage(standIn, "t2", TRANSLATIONS, { sessionId: "s1", language: "fr" }, tokens.AccessToken));
      assert.equal(await realtime.closed, 1006);
      open.socket.write(requestText(standIn.port));
      assert.equal(await open.ended, "ECONNRESET");
      assert.equal(open.text(), "", "nothing reached the kept leg");
    }
    if (service === "kept") {
      const published = await control(standIn, "POST", "/publish/translation", { sessionId: "s1", language: "es", translatedText: "hola" });
      assert.equal(published.delivered, 1, "the service still sends on it");
      await until(async () => (await serviceHolds()) === 0);
    }
    const after = openTls(standIn);
    assert.equal(await after.outcome, "secure");
    after.socket.destroy();
  });
}

test("a blackhole holds bytes both ways and connects, and delivers them once it ends", async (t) => {
  const standIn = await startForTest(t);
  await control(standIn, "POST", "/hosts", { identifier: "ann@example.com" });
  const tokens = await signInByCode(standIn, "ann@example.com");
  const realtime = await openRealtime(standIn, { token: tokens.AccessToken });
  realtime.send({ type: "connection_init" });
  assert.equal((await realtime.nextEvent()).type, "connection_ack");
  realtime.send(startMessage(standIn, "t1", TRANSLATIONS, { sessionId: "s1", language: "es" }, tokens.AccessToken));
  assert.equal((await realtime.nextEvent()).type, "start_ack");
  const open = openTls(standIn);
  assert.equal(await open.outcome, "secure");

  const started = await control(standIn, "POST", "/network/blackhole", { ms: 60_000 });
  assert.equal(started.fault, "blackhole");
  open.socket.write(requestText(standIn.port));
  const late = openTls(standIn);
  const published = await control(standIn, "POST", "/publish/translation", { sessionId: "s1", language: "es", translatedText: "hola" });
  assert.equal(published.delivered, 1, "the service sends it");
  let arrived;
  realtime.nextEvent().then((message) => (arrived = message));
  await sleep(QUIET_MS);
  assert.equal(open.text(), "", "no answer to a request sent into the blackhole");
  assert.equal(arrived, undefined, "no event out of it");
  assert.equal(await Promise.race([late.outcome, sleep(0, "pending")]), "pending", "no handshake through it");
  const { fault, remainingMs } = await control(standIn, "GET", "/network");
  assert.equal(fault, "blackhole");
  assert.ok(remainingMs > 0 && remainingMs <= 60_000);

  await control(standIn, "POST", "/network/restore");
  await until(() => open.text().includes("\r\n\r\n"));
  assert.match(open.text(), /^HTTP\/1\.1 401 /, "the held request is answered");
  assert.equal(await late.outcome, "secure");
  await until(() => arrived);
  assert.deepEqual(arrived.payload.data, { onViewerTranslationUpdate: { translatedText: "hola" } });
  open.socket.destroy();
  late.socket.destroy();
  realtime.close();

  // A short blackhole ends by itself, and what it held goes through.
  const held = openTls(standIn);
  assert.equal(await held.outcome, "secure");
  await control(standIn, "POST", "/network/blackhole", { ms: 300 });
  held.socket.write(requestText(standIn.port));
  await until(() => held.text().includes("\r\n\r\n"));
  assert.deepEqual(await control(standIn, "GET", "/network"), { fault: null });
  held.socket.destroy();
});

test("a blackhole that drops what it carries leaves it to each end's retransmission, and an idle connection flows at once", async (t) => {
  const standIn = await startForTest(t);
  const sender = openTls(standIn);
  const idle = openTls(standIn);
  assert.deepEqual([await sender.outcome, await idle.outcome], ["secure", "secure"]);
  // Idle means nothing on its way either: on a loaded machine the tickets could still be, and would be dropped.
  await Promise.all([sender.ticketed, idle.ticketed]);
  // It ends well before the lost request's next try (more than 6 s), so that the idle connection's request has
  // time to go and be answered before it, however slowly this machine runs.
  const BLACKHOLE_MS = 6_400;
  const started = await control(standIn, "POST", "/network/blackhole", { ms: BLACKHOLE_MS, drops: true });
  assert.deepEqual([started.fault, started.drops], ["blackhole", true]);
  // The first try of the request is lost at once; TCP tries again 0.2 s later, then 0.4, 0.8, 1.6, 3.2, 6.4: the
  // first try after the blackhole's end is 12.6 s after the request.
  const sentAt = Date.now();
  sender.socket.write(requestText(standIn.port));
  const late = openTls(standIn);
  const lateAt = Date.now();
  let answeredAt;
  until(() => sender.text().includes("\r\n\r\n")).then(() => (answeredAt = Date.now()));
  let securedAt;
  late.outcome.then(() => (securedAt = Date.now()));
  await until(async () => (await control(standIn, "GET", "/network")).fault === null);

  // A connection that sent nothing into it carries what it is given now at once.
  idle.socket.write(requestText(standIn.port));
  await until(() => idle.text().includes("\r\n\r\n"));
  assert.equal(answeredAt, undefined, "the request sent into it waits for its sender's next try");
  await until(() => answeredAt);
  assert.match(sender.text(), /^HTTP\/1\.1 401 /);
  assert.ok(answeredAt - sentAt >= 12_000, `answered ${answeredAt - sentAt} ms after it was sent`);
  // A connection opened into it is carried on at its SYN's next try: 1 s, then 2 and 4 s later, 7 s after it.
  assert.equal(await late.outcome, "secure");
  assert.ok(securedAt - lateAt >= 6_000, `connected ${securedAt - lateAt} ms after it was opened`);
  for (const { socket } of [sender, idle, late]) socket.destroy();
  await assert.rejects(control(standIn, "POST", "/network/blackhole", { ms: 1_000, drops: "yes" }), /400 "drops" must be true or false/);
});

test("a blackhole goes on through a restart of the stand-in; the connections it held are then reset", async (t) => {
  const first = await startStandIn({ port: 0 });
  let second;
  t.after(async () => {
    await second?.stop();
    await first.stop();
  });
  const ca = await readFile(first.certFile, "utf8");
  const held = openTls({ ...first, ca });
  assert.equal(await held.outcome, "secure");
  const { startedAt } = await control(first, "POST", "/network/blackhole", { ms: 60_000 });

  const data = await first.stop({ keepData: true });
  second = await startStandIn({ port: first.port, controlPort: Number(new URL(first.controlUrl).port), data });
  const network = await control(second, "GET", "/network");
  assert.deepEqual([network.fault, network.startedAt], ["blackhole", startedAt]);
  const late = openTls({ ...second, ca });
  await sleep(QUIET_MS);
  assert.equal(await Promise.race([held.ended, sleep(0, "open")]), "open", "the stop is not seen through the blackhole");
  assert.equal(await Promise.race([late.outcome, sleep(0, "pending")]), "pending");

  await control(second, "POST", "/network/restore");
  assert.equal(await held.ended, "ECONNRESET", "the restarted service does not know the connection");
  assert.equal(await late.outcome, "secure", "a connection opened during it reaches the restarted service");
  late.socket.destroy();
});
