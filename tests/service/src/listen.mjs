// Listening where clients reach "localhost": every loopback address the name resolves to, on one port. The
// first address holds the server itself; connections to the others are handed to it.
import { lookup } from "node:dns/promises";
import { isIP, createServer } from "node:net";

const isLoopback = (address) => (isIP(address) === 4 ? address.startsWith("127.") : address === "::1");

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    const fail = (error) => reject(new Error(`cannot listen on ${host}:${port}: ${error.code ?? error.message}`, { cause: error }));
    server.once("error", fail);
    server.listen({ port, host, exclusive: true }, () => {
      server.off("error", fail);
      resolve(server.address().port);
    });
  });
}

export async function listenOnLocalhost(server, port) {
  const addresses = [...new Set((await lookup("localhost", { all: true })).map(({ address }) => address))].filter(isLoopback);
  if (addresses.length === 0) throw new Error('"localhost" resolves to no loopback address');
  const bound = await listen(server, port, addresses[0]);
  const forwarders = [];
  for (const address of addresses.slice(1)) {
    const forwarder = createServer((socket) => server.emit("connection", socket));
    try {
      await listen(forwarder, bound, address);
      forwarders.push(forwarder);
    } catch (error) {
      if (!["EADDRNOTAVAIL", "EAFNOSUPPORT"].includes(error.cause?.code)) {
        server.close();
        for (const other of forwarders) other.close();
        throw error;
      }
    }
  }
  return { port: bound, close: () => forwarders.forEach((forwarder) => forwarder.close()) };
}

// Listening on a loopback port of its own that only this process dials.
export async function listenPrivately(server) {
  return listen(server, 0, "127.0.0.1");
}
