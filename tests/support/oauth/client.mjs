// The test fixture's own OAuth 2.0 client, so that tests can start from a grant without the program:
//   client.mjs grant ISSUER CLIENT_ID SCOPE    code + PKCE through bin/xdg-open and a one-shot loopback listener
//   client.mjs device ISSUER CLIENT_ID SCOPE   the device flow, the user played by bin/device-login
//   client.mjs refresh ISSUER CLIENT_ID TOKEN  client.mjs revoke ISSUER CLIENT_ID TOKEN
// CLIENT_SECRET in the environment makes it a confidential client (client_secret_post); REDIRECT_HOST
// (127.0.0.1 or localhost) names the listener, which is on 127.0.0.1 either way. Prints one JSON
// object: the token endpoint's answer (or the revocation's status), and for grant the loopback requests seen.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';

const [command, issuer, clientId, argument] = process.argv.slice(2);
const ca = process.env.SSL_CERT_FILE ? fs.readFileSync(process.env.SSL_CERT_FILE) : undefined;
const bin = new URL('./bin/', import.meta.url).pathname;

function post(path, form) {
  const target = new URL(path, issuer);
  const fields = { ...form, client_id: clientId };
  if (process.env.CLIENT_SECRET) fields.client_secret = process.env.CLIENT_SECRET;
  const body = new URLSearchParams(fields).toString();
  const transport = target.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = transport.request(target, {
      method: 'POST', ca, timeout: 15000,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let text = '';
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, body: text ? JSON.parse(text) : {} }));
    });
    req.on('timeout', () => req.destroy(new Error('no answer')));
    req.on('error', reject);
    req.end(body);
  });
}

function run(program, args) {
  return new Promise((resolve) => {
    const child = spawn(`${bin}${program}`, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('exit', (code) => resolve(code));
  });
}

const base64url = (bytes) => bytes.toString('base64url');

async function grant(scope) {
  const verifier = base64url(crypto.randomBytes(32));
  const state = base64url(crypto.randomBytes(16));
  const requests = [];
  const listener = http.createServer((req, res) => {
    const query = new URL(req.url, 'http://127.0.0.1').searchParams;
    requests.push({
      state_matches: query.get('state') === state, has_state: query.has('state'), code: query.get('code') ?? undefined,
      error: query.get('error') ?? undefined, error_description: query.get('error_description') ?? undefined,
    });
    res.writeHead(200, { 'Content-Type': 'text/plain' }).end('Signed in.');
  });
  await new Promise((resolve) => { listener.listen(0, '127.0.0.1', resolve); });
  const redirectUri = `http://${process.env.REDIRECT_HOST || '127.0.0.1'}:${listener.address().port}/`;
  const authorize = new URL('/auth', issuer);
  authorize.search = new URLSearchParams({
    response_type: 'code', client_id: clientId, redirect_uri: redirectUri, scope, state,
    code_challenge: base64url(crypto.createHash('sha256').update(verifier).digest()), code_challenge_method: 'S256',
    login_hint: process.env.TINDRELL_AGENT_USER || 'alice',
  }).toString();
  const agentExit = await run('xdg-open', [authorize.href]);
  listener.close();
  const first = requests.find((r) => r.state_matches && r.code);
  const result = { agent_exit: agentExit, requests: requests.map(({ code, ...r }) => ({ ...r, has_code: !!code })) };
  if (first) {
    const answer = await post('/token', {
      grant_type: 'authorization_code', code: first.code, redirect_uri: redirectUri, code_verifier: verifier,
    });
    Object.assign(result, answer.body);
  }
  return result;
}

async function device(scope) {
  const start = await post('/device/auth', { scope });
  if (start.status !== 200) return start.body;
  const agentExit = await run('device-login', [start.body.verification_uri, start.body.user_code]);
  for (const deadline = Date.now() + 30000; Date.now() < deadline;) {
    const answer = await post('/token', {
      grant_type: 'urn:ietf:params:oauth:grant-type:device_code', device_code: start.body.device_code,
    });
    if (answer.body.error !== 'authorization_pending' && answer.body.error !== 'slow_down') {
      return { agent_exit: agentExit, interval: start.body.interval, ...answer.body };
    }
    await new Promise((resolve) => { setTimeout(resolve, 200); });
  }
  return { agent_exit: agentExit, error: 'timed out' };
}

let output;
if (command === 'grant') output = await grant(argument);
else if (command === 'device') output = await device(argument);
else if (command === 'refresh') output = (await post('/token', { grant_type: 'refresh_token', refresh_token: argument })).body;
else if (command === 'revoke') output = { status: (await post('/token/revocation', { token: argument })).status };
else throw new Error(`unknown command ${command}`);
process.stdout.write(`${JSON.stringify(output)}\n`);
