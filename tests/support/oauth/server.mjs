#!/usr/bin/env node
// The tests' OAuth 2.0 authorization server on 127.0.0.1: a native public client (PKCE S256 always,
// loopback redirects on any port), a confidential variant of it, a client for Dovecot's introspection,
// refresh tokens on every code or device grant and rotated on every use, the device flow, introspection
// and revocation. Options (all "--name value"):
//   --port N (0: any free one)  --https --cert FILE --key FILE  --ready FILE (the issuer is written there
//   once it listens)  --log FILE (a JSON line per request)  --client-id ID  --client-secret SECRET
//   (the confidential variant is ID-secret)  --introspection-secret SECRET (client "dovecot")
//   --access-ttl SECONDS  --users name:password,...  --device-interval SECONDS (sent as the device flow's
//   interval; none by default, so 5 s)  --device-slow-downs N (the first N polls of each device code are
//   answered slow_down)  --device-ttl SECONDS (a device code's life)
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import crypto from 'node:crypto';
import Provider from 'oidc-provider';
// The provider's own settings, to add scopes while it runs (the version is pinned).
import instance from 'oidc-provider/lib/helpers/weak_cache.js';

const options = {
  port: '0', 'client-id': 'tindrell-test', 'client-secret': 'tindrell-test-secret',
  'introspection-secret': 'dovecot-secret', 'access-ttl': '3600', 'device-slow-downs': '0', 'device-ttl': '600',
  users: 'alice:alice-password,bob:bob-password',
};
for (let i = 2; i < process.argv.length; i++) {
  const name = process.argv[i].replace(/^--/, '');
  if (name === 'https') options.https = true;
  else options[name] = process.argv[++i];
}

const users = new Map(options.users.split(',').map((pair) => {
  const at = pair.indexOf(':');
  return [pair.slice(0, at), pair.slice(at + 1)];
}));

function log(entry) {
  if (options.log) fs.appendFileSync(options.log, `${JSON.stringify(entry)}\n`);
}

const server = options.https
  ? https.createServer({ cert: fs.readFileSync(options.cert), key: fs.readFileSync(options.key) })
  : http.createServer();
await new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(Number(options.port), '127.0.0.1', resolve);
});
const issuer = `${options.https ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;

const nativeClient = {
  application_type: 'native',
  grant_types: ['authorization_code', 'refresh_token', 'urn:ietf:params:oauth:grant-type:device_code'],
  response_types: ['code'],
  redirect_uris: ['http://127.0.0.1/', 'http://localhost/'],
};

const provider = new Provider(issuer, {
  clients: [
    { ...nativeClient, client_id: options['client-id'], token_endpoint_auth_method: 'none' },
    {
      ...nativeClient, client_id: `${options['client-id']}-secret`, client_secret: options['client-secret'],
      token_endpoint_auth_method: 'client_secret_post',
    },
    {
      client_id: 'dovecot', client_secret: options['introspection-secret'], grant_types: [], response_types: [],
      redirect_uris: [], token_endpoint_auth_method: 'client_secret_basic',
    },
  ],
  scopes: ['openid', 'offline_access'],
  pkce: { required: () => true },
  features: {
    devInteractions: { enabled: false },
    deviceFlow: { enabled: true },
    // Dovecot, the resource server, learns of access tokens only: a refresh token must not open a mailbox.
    introspection: {
      enabled: true,
      allowedPolicy: async (ctx, client, token) => (client.clientId === 'dovecot' ? token.kind === 'AccessToken'
        : client.clientAuthMethod !== 'none' || token.clientId === client.clientId),
    },
    revocation: { enabled: true },
  },
  // Google never sends offline_access: every grant gets a refresh token, and none ends with the browser session.
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  expiresWithSession: async () => false,
  rotateRefreshToken: () => true,
  ttl: {
    AccessToken: Number(options['access-ttl']),
    AuthorizationCode: 60,
    DeviceCode: Number(options['device-ttl']),
    Grant: 14 * 24 * 3600,
    Interaction: 600,
    RefreshToken: 14 * 24 * 3600,
    Session: 3600,
  },
  cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
  findAccount: async (ctx, id) => (users.has(id) ? { accountId: id, claims: async () => ({ sub: id }) } : undefined),
  interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
});
provider.on('server_error', (ctx, error) => process.stderr.write(`server_error: ${error.stack}\n`));

// A loopback redirect may go to any port and any path (RFC 8252 7.3: the client picks its port at run time).
const allowRedirect = provider.Client.prototype.redirectUriAllowed;
provider.Client.prototype.redirectUriAllowed = function redirectUriAllowed(value) {
  if (this.applicationType === 'native') {
    const url = URL.parse(value);
    if (url && url.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname)) return true;
  }
  return allowRedirect.call(this, value);
};

async function formBody(req) {
  let text = '';
  for await (const chunk of req) text += chunk;
  return new URLSearchParams(text);
}

const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function page(title, body) {
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${escape(title)}</title></head>` +
    `<body><h1>${escape(title)}</h1>${body}</body></html>`;
}

function loginPage(uid, message) {
  return page('Sign in', `${message ? `<p class="error">${escape(message)}</p>` : ''}` +
    `<form id="login" method="post" action="/interaction/${uid}/login">` +
    '<input type="text" name="login"><input type="password" name="password">' +
    '<button type="submit">Sign in</button></form>');
}

function consentPage(uid, details) {
  return page('Allow access', `<p>${escape(details.params.client_id)} asks for: ${escape(details.params.scope ?? '')}</p>` +
    `<form id="confirm" method="post" action="/interaction/${uid}/confirm"><button type="submit">Allow</button></form>` +
    `<form id="abort" method="post" action="/interaction/${uid}/abort"><button type="submit">Deny</button></form>`);
}

async function interaction(ctx, uid, step) {
  const details = await provider.interactionDetails(ctx.req, ctx.res);
  ctx.type = 'html';
  if (ctx.method === 'GET' && !step) {
    ctx.body = details.prompt.name === 'login' ? loginPage(uid) : consentPage(uid, details);
    return;
  }
  if (ctx.method !== 'POST') ctx.throw(405);
  let result;
  if (step === 'login') {
    const form = await formBody(ctx.req);
    const login = form.get('login');
    if (!users.has(login) || users.get(login) !== form.get('password')) {
      ctx.body = loginPage(uid, 'Wrong user name or password.');
      return;
    }
    result = { login: { accountId: login } };
  } else if (step === 'confirm') {
    const { prompt: { details: missing }, params, session } = details;
    const grant = details.grantId
      ? await provider.Grant.find(details.grantId)
      : new provider.Grant({ accountId: session.accountId, clientId: params.client_id });
    if (missing.missingOIDCScope) grant.addOIDCScope(missing.missingOIDCScope.join(' '));
    if (missing.missingOIDCClaims) grant.addOIDCClaims(missing.missingOIDCClaims);
    for (const [resource, scopes] of Object.entries(missing.missingResourceScopes ?? {})) {
      grant.addResourceScope(resource, scopes.join(' '));
    }
    result = { consent: { grantId: await grant.save() } };
  } else if (step === 'abort') {
    result = { error: 'access_denied', error_description: 'The user refused access.' };
  } else {
    ctx.throw(404);
  }
  ctx.redirect(await provider.interactionResult(ctx.req, ctx.res, result, { mergeWithLastSubmission: false }));
}

// What each request asked for and got, without codes, tokens or secrets.
provider.use(async (ctx, next) => {
  try {
    await next();
  } finally {
    const params = ctx.oidc?.params ?? Object.fromEntries(ctx.state.form ?? []);
    const body = ctx.body && typeof ctx.body === 'object' && !Buffer.isBuffer(ctx.body) ? ctx.body : {};
    log({
      method: ctx.method,
      path: ctx.path,
      grant_type: params.grant_type,
      client_id: params.client_id ?? ctx.oidc?.client?.clientId,
      scope: params.scope,
      status: ctx.status,
      error: body.error,
      active: ctx.path.endsWith('/introspection') ? body.active : undefined,
    });
  }
});

const slowDowns = new Map();  // device code -> polls answered slow_down

// Any scope string a client asks for becomes one the server knows (mail scopes, test scopes); the device
// flow's interval and slow_down as the options say.
provider.use(async (ctx, next) => {
  let form = new URLSearchParams(ctx.querystring);
  if (ctx.method === 'POST' && ['/auth', '/device/auth', '/token'].includes(ctx.path)) {
    // Read here, the provider takes the parsed body as it is.
    form = await formBody(ctx.req);
    ctx.request.body = form.toString();
  }
  ctx.state.form = form;
  const scope = form.get('scope');
  if (scope) scope.split(' ').filter(Boolean).forEach((s) => instance(provider).configuration.scopes.add(s));
  const deviceCode = form.get('grant_type') === 'urn:ietf:params:oauth:grant-type:device_code' && form.get('device_code');
  if (deviceCode && (slowDowns.get(deviceCode) ?? 0) < Number(options['device-slow-downs'])) {
    slowDowns.set(deviceCode, (slowDowns.get(deviceCode) ?? 0) + 1);
    ctx.status = 400;
    ctx.body = { error: 'slow_down', error_description: 'poll less often' };
    return;
  }
  await next();
  if (ctx.path === '/device/auth' && ctx.status === 200 && options['device-interval']) {
    ctx.body = { ...ctx.body, interval: Number(options['device-interval']) };
  }
});
provider.use(async (ctx, next) => {
  const match = /^\/interaction\/([^/]+)(?:\/([a-z]+))?$/.exec(ctx.path);
  if (match) await interaction(ctx, match[1], match[2]);
  else await next();
});

server.on('request', provider.callback());
if (options.ready) {
  fs.writeFileSync(`${options.ready}.tmp`, `${issuer}\n`);
  fs.renameSync(`${options.ready}.tmp`, options.ready);
}
process.stdout.write(`${issuer}\n`);
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
// Gone with the test that started it, even one killed before it could stop the server.
const parentNow = () => fs.readFileSync('/proc/self/stat', 'utf8').replace(/^.*\) /s, '').split(' ')[1];
const parent = parentNow();
setInterval(() => { if (parentNow() !== parent) process.exit(0); }, 500).unref();
