#!/usr/bin/env python3
"""ACS test double for the TR-069 client tests, written from the CWMP 1.0 protocol.

Serves one CPE over HTTP or HTTPS on two listeners (the second is a redirect target), runs a
scripted session per Inform, checks every envelope it receives and records every exchange as
one JSON line.

    acs_double.py CONFIG.json

CONFIG keys:
  record       file of JSON lines, one per exchange
  ports        file the two listening ports are written to ("P1 P2"), once both listen
  tls          {"cert": PEM, "key": PEM} for https (optional)
  user, password, realm   credentials the authentication modes check
  sessions     list of session scripts; session k uses sessions[min(k, len - 1)]. A script:
     open      "inform" | "digest" | "basic" | "nochallenge" | "redirect" | "refuse" | "silent"
     digest_failures  (digest) challenge again this many times even for a right answer
     redirect_status  (redirect) 302 or 307; redirect_to "second" (default) or a URL, where
                      "{second}" stands for the other listener's port;
     redirect_count   how many redirects in a row before answering (default 1)
     refuse_count     (refuse) first N Informs refused; refuse_kind "503" | "close" |
                      "500page" (a 500 with an HTML page) | "cut" (a 200 whose body stops
                      half-way and the connection closes)
     requests  list of {"method": name, ...}: GetRPCMethods; GetParameterValues with "names";
               Reboot / Download / Upload with "key" (and "file_type", "url", "user", "password",
               "delay"; Download also "file_size", "target"); FactoryReset;
               any other name is sent as an empty method element; {"raw": body XML} as given
     transfer_complete  "ok" | "500" | "none"
     cookie    a Set-Cookie value sent with the InformResponse (each received message records
               the Cookie header it carried)
"""
import base64
import hashlib
import http.server
import json
import os
import secrets
import socketserver
import ssl
import sys
import threading
import xml.etree.ElementTree as ET

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP_ENC = "http://schemas.xmlsoap.org/soap/encoding/"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
CWMP = "urn:dslforum-org:cwmp-1-0"

# Children each CPE message must carry, in order.
EXPECTED_CHILDREN = {
    "Inform": ["DeviceId", "Event", "MaxEnvelopes", "CurrentTime", "RetryCount", "ParameterList"],
    "GetRPCMethodsResponse": ["MethodList"],
    "GetParameterValuesResponse": ["ParameterList"],
    "RebootResponse": [],
    "FactoryResetResponse": [],
    "DownloadResponse": ["Status", "StartTime", "CompleteTime"],
    "UploadResponse": ["Status", "StartTime", "CompleteTime"],
    "TransferComplete": ["CommandKey", "FaultStruct", "StartTime", "CompleteTime"],
}


def q(ns, name):
    return "{%s}%s" % (ns, name)


class State:
    """One CPE's progress, shared by every connection (a CPE may reconnect mid-session)."""

    def __init__(self, config):
        self.config = config
        self.lock = threading.Lock()
        self.session = -1
        self.connection = 0
        self.queue = []          # requests still to send in this session
        self.outstanding = None  # (method, id) of the request last sent
        self.digest_nonce = secrets.token_hex(8)
        self.digest_failures = 0
        self.redirects = 0
        self.refused = 0
        self.ids = 0
        self.record_file = open(config["record"], "a", buffering=1)

    def script(self, session=None):
        s = self.config.get("sessions") or [{}]
        k = self.session if session is None else session
        return s[min(max(k, 0), len(s) - 1)]

    def record(self, **entry):
        entry.setdefault("session", self.session)
        self.record_file.write(json.dumps(entry) + "\n")


def strip_ns(tag):
    return tag.split("}", 1)[1] if tag.startswith("{") else tag


def check_envelope(text):
    """Parses a CPE envelope: (method element, cwmp:ID, violations, body element)."""
    violations = []
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return None, None, ["not XML: %s" % e], None
    if root.tag != q(SOAP_ENV, "Envelope"):
        violations.append("root is %s" % root.tag)
        return None, None, violations, None
    header = root.find(q(SOAP_ENV, "Header"))
    body = root.find(q(SOAP_ENV, "Body"))
    cwmp_id = None
    if header is not None:
        idel = header.find(q(CWMP, "ID"))
        if idel is not None:
            cwmp_id = idel.text
            if idel.get(q(SOAP_ENV, "mustUnderstand")) != "1":
                violations.append("cwmp:ID without mustUnderstand=1")
    if cwmp_id is None:
        violations.append("no cwmp:ID header")
    if body is None or len(body) != 1:
        violations.append("Body must hold one element")
        return None, cwmp_id, violations, None
    method = body[0]
    if method.tag == q(SOAP_ENV, "Fault"):
        check_fault(method, violations)
        return "Fault", cwmp_id, violations, method
    if not method.tag.startswith("{%s}" % CWMP):
        violations.append("method %s outside the cwmp namespace" % method.tag)
        return strip_ns(method.tag), cwmp_id, violations, method
    name = strip_ns(method.tag)
    check_unqualified(method, violations)
    check_arrays(method, violations)
    expected = EXPECTED_CHILDREN.get(name)
    if expected is not None:
        got = [c.tag for c in method]
        if got != expected:
            violations.append("%s children %s, expected %s" % (name, got, expected))
    for pv in method.iter("ParameterValueStruct"):
        value = pv.find("Value")
        if value is None or value.get(q(XSI, "type")) is None:
            violations.append("ParameterValueStruct without an xsi:type Value")
    return name, cwmp_id, violations, method


def check_unqualified(element, violations):
    for child in element.iter():
        if child is element:
            continue
        if child.tag.startswith("{"):
            violations.append("qualified child %s" % child.tag)


def check_arrays(element, violations):
    for el in element.iter():
        at = el.get(q(SOAP_ENC, "arrayType"))
        if at is None:
            if el.tag in ("Event", "ParameterList", "MethodList"):
                violations.append("%s without SOAP-ENC:arrayType" % el.tag)
            continue
        try:
            count = int(at[at.rindex("[") + 1:at.rindex("]")])
        except ValueError:
            violations.append("bad arrayType %s" % at)
            continue
        if count != len(el):
            violations.append("%s arrayType says %d, holds %d" % (el.tag, count, len(el)))


def check_fault(fault, violations):
    names = [c.tag for c in fault]
    if names[:3] != ["faultcode", "faultstring", "detail"]:
        violations.append("Fault children %s" % names)
        return
    detail = fault.find("detail")
    cf = detail.find(q(CWMP, "Fault"))
    if cf is None:
        violations.append("Fault detail without cwmp:Fault")
        return
    check_unqualified(cf, violations)
    if [c.tag for c in cf][:2] != ["FaultCode", "FaultString"]:
        violations.append("cwmp:Fault children %s" % [c.tag for c in cf])


def fault_summary(method):
    if method is None or method.tag != q(SOAP_ENV, "Fault"):
        return None
    cf = method.find("detail").find(q(CWMP, "Fault")) if method.find("detail") is not None else None
    return {
        "faultcode": method.findtext("faultcode"),
        "FaultCode": cf.findtext("FaultCode") if cf is not None else None,
        "FaultString": cf.findtext("FaultString") if cf is not None else None,
    }


def items_of(method):
    """What a response carries, as texts: "name=value (type)" per parameter, method names."""
    if method is None:
        return []
    out = []
    for pv in method.iter("ParameterValueStruct"):
        v = pv.find("Value")
        out.append("%s=%s (%s)" % (pv.findtext("Name"), v.text or "" if v is not None else "",
                                   v.get(q(XSI, "type")) if v is not None else ""))
    ml = method.find("MethodList")
    if ml is not None:
        out.extend(c.text or "" for c in ml)
    if method.tag == q(CWMP, "TransferComplete"):
        fs = method.find("FaultStruct")
        out.append("%s|%s|%s" % (method.findtext("CommandKey") or "",
                                 fs.findtext("FaultCode") if fs is not None else "",
                                 (fs.findtext("FaultString") or "") if fs is not None else ""))
    ev = method.find("Event")
    if ev is not None:
        out.extend("%s|%s" % (e.findtext("EventCode"), e.findtext("CommandKey") or "") for e in ev)
    return out


def xml_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def request_body(req):
    m = req.get("method")
    if "raw" in req:
        return req["raw"]
    if m == "GetParameterValues":
        names = req.get("names", [])
        items = "".join("<string>%s</string>" % n for n in names)
        return ('<cwmp:GetParameterValues><ParameterNames soapenc:arrayType="xsd:string[%d]">%s'
                '</ParameterNames></cwmp:GetParameterValues>' % (len(names), items))
    if m == "Reboot":
        return "<cwmp:Reboot><CommandKey>%s</CommandKey></cwmp:Reboot>" % req.get("key", "")
    if m == "Download":
        return ("<cwmp:Download><CommandKey>%s</CommandKey><FileType>%s</FileType><URL>%s</URL>"
                "<Username>%s</Username><Password>%s</Password><FileSize>%d</FileSize>"
                "<TargetFileName>%s</TargetFileName><DelaySeconds>%d</DelaySeconds><SuccessURL></SuccessURL>"
                "<FailureURL></FailureURL></cwmp:Download>"
                % (req.get("key", ""), req.get("file_type", "1 Firmware Upgrade Image"), xml_text(req.get("url", "")),
                   xml_text(req.get("user", "")), xml_text(req.get("password", "")), req.get("file_size", 0),
                   xml_text(req.get("target", "")), req.get("delay", 0)))
    if m == "Upload":
        return ("<cwmp:Upload><CommandKey>%s</CommandKey><FileType>%s</FileType><URL>%s</URL>"
                "<Username>%s</Username><Password>%s</Password><DelaySeconds>%d</DelaySeconds></cwmp:Upload>"
                % (req.get("key", ""), req.get("file_type", "1 Vendor Configuration File"), xml_text(req.get("url", "")),
                   xml_text(req.get("user", "")), xml_text(req.get("password", "")), req.get("delay", 0)))
    if m == "Inform":
        return ("<cwmp:Inform><DeviceId><Manufacturer>x</Manufacturer><OUI>x</OUI><ProductClass>x</ProductClass>"
                "<SerialNumber>x</SerialNumber></DeviceId><Event soapenc:arrayType=\"cwmp:EventStruct[0]\"/>"
                "<MaxEnvelopes>1</MaxEnvelopes><CurrentTime>2020-01-01T00:00:00Z</CurrentTime>"
                "<RetryCount>0</RetryCount><ParameterList soapenc:arrayType=\"cwmp:ParameterValueStruct[0]\"/>"
                "</cwmp:Inform>")
    return "<cwmp:%s/>" % m


def envelope(cwmp_id, body):
    # Other prefixes than the client's own, as many servers use.
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<soap:Envelope xmlns:soap="%s" xmlns:soapenc="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            'xmlns:xsi="%s" xmlns:cwmp="%s"><soap:Header><cwmp:ID soap:mustUnderstand="1">%s</cwmp:ID>'
            '</soap:Header><soap:Body>%s</soap:Body></soap:Envelope>'
            % (SOAP_ENV, SOAP_ENC, XSI, CWMP, cwmp_id, body))


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse_auth_fields(value):
    fields = {}
    for part in value.split(","):
        if "=" in part:
            k, v = part.strip().split("=", 1)
            fields[k.strip()] = v.strip().strip('"')
    return fields


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None
    listener = 0

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        with self.state.lock:
            self.state.connection += 1
            self.conn_id = self.state.connection

    def reply(self, status, body=b"", headers=None, element=None, cwmp_id=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if body:
            self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)
        self.state.record(connection=self.conn_id, listener=self.listener, direction="out", status=status,
                          element=element, id=cwmp_id, envelope=body.decode() if body else "")

    def auth_scheme(self):
        a = self.headers.get("Authorization")
        return a.split(" ", 1)[0] if a else None

    def check_auth(self, mode):
        """True when the request may pass; otherwise the 401 has been sent."""
        st = self.state
        cfg = st.config
        realm = cfg.get("realm", "acs")
        header = self.headers.get("Authorization", "")
        if mode == "nochallenge":
            self.reply(401)
            return False
        if mode == "basic":
            want = base64.b64encode(("%s:%s" % (cfg.get("user", ""), cfg.get("password", ""))).encode()).decode()
            if header == "Basic " + want:
                return True
            self.reply(401, headers={"WWW-Authenticate": 'Basic realm="%s"' % realm})
            return False
        # digest, RFC 2617 with qop auth
        if header.startswith("Digest "):
            f = parse_auth_fields(header[7:])
            ha1 = md5("%s:%s:%s" % (cfg.get("user", ""), realm, cfg.get("password", "")))
            ha2 = md5("POST:%s" % f.get("uri", ""))
            want = md5("%s:%s:%s:%s:%s:%s" % (ha1, f.get("nonce"), f.get("nc"), f.get("cnonce"), f.get("qop"), ha2))
            ok = (f.get("response") == want and f.get("nonce") == st.digest_nonce and f.get("qop") == "auth"
                  and f.get("realm") == realm and f.get("username") == cfg.get("user"))
            if not ok:
                st.record(direction="note", violation="digest answer wrong: %s" % f)
            if ok and st.digest_failures < self.script().get("digest_failures", 0):
                st.digest_failures += 1
                ok = False
            if ok:
                return True
        self.reply(401, headers={"WWW-Authenticate": 'Digest realm="%s", qop="auth", nonce="%s", opaque="0a1b"'
                                 % (realm, st.digest_nonce)})
        return False

    def script(self):
        return self.state.script()

    def send_next_request(self):
        st = self.state
        if not st.queue:
            st.outstanding = None
            self.reply(204)
            return
        req = st.queue.pop(0)
        st.ids += 1
        cwmp_id = "acs-%d" % st.ids
        st.outstanding = (req.get("method", "raw"), cwmp_id)
        body = envelope(cwmp_id, request_body(req)).encode()
        self.reply(200, body, element=req.get("method", "raw"), cwmp_id=cwmp_id)

    def do_POST(self):
        st = self.state
        length = int(self.headers.get("Content-Length", "0") or 0)
        text = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        if not text.strip():
            name, cwmp_id, violations, method = "Empty", None, [], None
        else:
            name, cwmp_id, violations, method = check_envelope(text)
        with st.lock:
            if name == "Inform":
                self.on_inform(text, cwmp_id, violations, method)
                return
            if st.outstanding and name not in ("Empty", "TransferComplete"):
                want = st.outstanding[1]
                if cwmp_id != want:
                    violations.append("response ID %s, request ID %s" % (cwmp_id, want))
            st.record(connection=self.conn_id, listener=self.listener, direction="in", element=name, id=cwmp_id,
                      auth=self.auth_scheme(), cookie=self.headers.get("Cookie"), violations=violations, envelope=text, fault=fault_summary(method),
                      items=items_of(method))
            if name == "TransferComplete":
                mode = self.script().get("transfer_complete", "ok")
                if mode == "500":
                    self.reply(500)
                elif mode == "none":
                    self.close_connection = True
                    self.state.record(connection=self.conn_id, direction="out", status=None, element=None,
                                      envelope="(closed)")
                else:
                    self.reply(200, envelope(cwmp_id or "", "<cwmp:TransferCompleteResponse/>").encode(),
                               element="TransferCompleteResponse", cwmp_id=cwmp_id)
                return
            self.send_next_request()

    def on_inform(self, text, cwmp_id, violations, method=None):
        st = self.state
        script = st.script(st.session + 1)
        mode = script.get("open", "inform")
        entry = dict(connection=self.conn_id, listener=self.listener, direction="in", element="Inform",
                     id=cwmp_id, auth=self.auth_scheme(), cookie=self.headers.get("Cookie"),
                     violations=violations, envelope=text,
                     session=st.session + 1, items=items_of(method))
        st.record(**entry)
        if mode == "refuse" and st.refused < script.get("refuse_count", 1):
            st.refused += 1
            kind = script.get("refuse_kind", "503")
            if kind == "close":
                self.close_connection = True
                st.record(connection=self.conn_id, direction="out", status=None, envelope="(closed)")
            elif kind == "500page":
                page = b"<html><body><h1>Internal Server Error</h1></body></html>"
                self.send_response(500)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)
                st.record(connection=self.conn_id, direction="out", status=500, envelope=page.decode())
            elif kind == "cut":
                body = envelope(cwmp_id or "", "<cwmp:InformResponse><MaxEnvelopes>1</MaxEnvelopes>"
                                "</cwmp:InformResponse>").encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/xml; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:len(body) // 2])
                self.close_connection = True
                st.record(connection=self.conn_id, direction="out", status=200, envelope="(cut)")
            else:
                self.reply(503)
            return
        if mode == "silent":
            self.close_connection = True
            st.record(connection=self.conn_id, direction="out", status=None, envelope="(closed)")
            return
        if mode == "redirect" and st.redirects < script.get("redirect_count", 1):
            st.redirects += 1
            target = script.get("redirect_to", "second")
            if target == "second":
                target = "%s://127.0.0.1:%d/acs" % (self.server_scheme, self.ports[1 - self.listener])
            target = target.replace("{second}", str(self.ports[1 - self.listener]))
            self.reply(script.get("redirect_status", 302), headers={"Location": target})
            return
        if mode in ("digest", "basic", "nochallenge") and not self.check_auth(mode):
            return
        st.session += 1
        st.redirects = 0
        st.refused = 0
        st.digest_failures = 0
        st.queue = list(script.get("requests", []))
        st.outstanding = None
        headers = {"Set-Cookie": script["cookie"]} if script.get("cookie") else None
        self.reply(200, envelope(cwmp_id or "", "<cwmp:InformResponse><MaxEnvelopes>1</MaxEnvelopes>"
                                 "</cwmp:InformResponse>").encode(), headers=headers, element="InformResponse",
                   cwmp_id=cwmp_id)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    config = json.load(open(sys.argv[1]))
    state = State(config)
    servers = []
    context = None
    if config.get("tls"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(config["tls"]["cert"], config["tls"]["key"])
    host = config.get("host", "127.0.0.1")
    for i in range(2):
        handler = type("H%d" % i, (Handler,), {"state": state, "listener": i,
                                              "server_scheme": "https" if context else "http"})
        srv = Server((host, 0), handler)
        if context:
            srv.socket = context.wrap_socket(srv.socket, server_side=True)
        servers.append(srv)
    ports = [s.server_address[1] for s in servers]
    for s in servers:
        s.RequestHandlerClass.ports = ports
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    tmp = config["ports"] + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d\n" % tuple(ports))
    os.rename(tmp, config["ports"])
    threading.Event().wait()


if __name__ == "__main__":
    main()
