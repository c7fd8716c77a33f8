// Shared reply and request helpers of the development service: every reply is JSON (a scripted
// fault excepted), failures carry `error` and `code` as the page expects.
//
//   throw new ServiceError(400, 'Enter your email address.', 'INVALID_REQUEST');
//   return { status: 200, body: { ok: true } };

export const JSON_TYPE = 'application/json; charset=utf-8';
export const BODY_LIMIT = 1024 * 1024;

export class ServiceError extends Error {
  constructor(status, error, code, extra = {}) {
    super(error);
    this.status = status;
    this.code = code;
    this.extra = extra;
  }

  get body() {
    return { error: this.message, code: this.code, ...this.extra };
  }
}

// The connection ended before its request body arrived: nobody reads an answer, and it is no
// failure of the service. The request log shows it as `endedStatus` tells.
export class ClientGone extends Error {
  constructor() {
    super('The client closed the connection before its request arrived.');
  }
}
export const CLIENT_GONE_STATUS = 499;

// Requests whose body may take longer than the server's whole-request time-out, by connection:
// a build part on a slow line, which a time-out on silence bounds instead.
const slowBodies = new WeakSet();
// The reply in flight on each connection: a refusal of the connection never writes into it.
const replies = new WeakMap();
// The status of the refusal the service wrote on a connection it ended itself.
const refusals = new WeakMap();

export function allowSlowBody(req) {
  const { socket } = req;
  slowBodies.add(socket);
  const done = () => slowBodies.delete(socket);
  req.once('end', done);
  req.once('close', done);
}

export function trackReply(req, res) {
  const { socket } = req;
  replies.set(socket, res);
  res.once('close', () => { if (replies.get(socket) === res) replies.delete(socket); });
}

const CLIENT_ERROR_REPLIES = Object.freeze({
  HPE_HEADER_OVERFLOW: '431 Request Header Fields Too Large',
  HPE_CHUNK_EXTENSIONS_OVERFLOW: '413 Payload Too Large',
  ERR_HTTP_REQUEST_TIMEOUT: '408 Request Timeout',
});

// A connection error that tells of the client closing first (its end of the stream came
// mid-request, or its socket failed), not of a request the service refuses.
const closedByClient = (error) => error?.code === 'HPE_INVALID_EOF_STATE' || typeof error?.syscall === 'string';

// The server's 'clientError': what Node answers a connection whose request it cannot take, but
// a build part that is still arriving is left to its own time-out on silence.
export function answerClientError(error, socket) {
  if (error?.code === 'ERR_HTTP_REQUEST_TIMEOUT' && slowBodies.has(socket)) return;
  if (socket.writable && !replies.get(socket)?.headersSent) {
    const reply = CLIENT_ERROR_REPLIES[error?.code] ?? '400 Bad Request';
    socket.write(`HTTP/1.1 ${reply}\r\nConnection: close\r\n\r\n`);
    if (!closedByClient(error)) refusals.set(socket, Number.parseInt(reply, 10));
  }
  socket.destroy(error);
}

// The status of a request whose connection ended before its body arrived: the refusal the
// service wrote when it ended the connection itself (408 for a request too slow), else 499 for
// a client that closed first.
export const endedStatus = (socket) => refusals.get(socket) ?? CLIENT_GONE_STATUS;

export function sendJson(res, status, body, headers = {}) {
  const text = body === undefined ? '' : JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    'content-type': JSON_TYPE,
    'cache-control': 'no-store',
    'content-length': Buffer.byteLength(text),
  });
  res.end(text);
}

export function sendRaw(res, status, contentType, text, headers = {}) {
  const out = { ...headers, 'cache-control': 'no-store', 'content-length': Buffer.byteLength(text) };
  if (contentType) out['content-type'] = contentType;
  res.writeHead(status, out);
  res.end(text);
}

export function readBody(req, limit = BODY_LIMIT) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new ServiceError(413, 'The request body is too large.', 'PAYLOAD_TOO_LARGE'));
        req.resume();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', (error) => reject(req.complete ? error : new ClientGone()));
    req.on('close', () => { if (!req.complete) reject(new ClientGone()); });
  });
}

// Whether a Content-Type header names JSON. Another type is refused even for a JSON text: a
// foreign page may send text/plain without asking first, but not application/json.
export const isJsonType = (header) => typeof header === 'string' && /^application\/json[ \t]*(;|$)/i.test(header.trim());

// The request body as a JSON object, sent as application/json; an empty body is {}.
export async function readJson(req) {
  if (!isJsonType(req.headers['content-type'])) {
    req.resume();
    throw new ServiceError(415, 'Send the request body as JSON, with the content type application/json.', 'UNSUPPORTED_MEDIA_TYPE');
  }
  const raw = await readBody(req);
  if (raw.length === 0) return {};
  let value;
  try {
    value = JSON.parse(raw.toString('utf8'));
  } catch {
    throw new ServiceError(400, 'The request body is not valid JSON.', 'INVALID_JSON');
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new ServiceError(400, 'The request body must be a JSON object.', 'INVALID_JSON');
  }
  return value;
}

export const isText = (value) => typeof value === 'string';

export function requireText(body, key, { error, code = 'INVALID_REQUEST', max = 4096 } = {}) {
  const value = body[key];
  if (!isText(value) || value.length === 0 || value.length > max) {
    throw new ServiceError(400, error ?? `The field ${key} is required.`, code);
  }
  return value;
}
