#!/usr/bin/env python3
"""The SiLA 2 server of dosel-run from outside, with a client of our own that
builds its messages from the feature definitions the server serves: the
certificate, every feature definition, the SiLAService properties, the lock
and the errors of the wire.

Usage: sila_test.py DOSEL_RUN DOSEL_SIM [DOSEL] [unittest arguments]
(with DOSEL, the program with its windows serves, and only its tests run)
"""
import json
import os
import re
import shutil
import ssl
import stat
import subprocess
import sys
import queue
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import uuid
import xml.etree.ElementTree as ET

import grpc

# The client of examples/: it knows the standard, not the server's code.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
import sila_client  # noqa: E402
from sila_client import NS, SILA_SERVICE, SilaError  # noqa: E402

DOSEL_RUN = DOSEL_SIM = DOSEL = None
LOCK = "org.silastandard/core/LockController/v1"
CANCEL = "org.silastandard/core.commands/CancelController/v1"
PAUSE = "org.silastandard/core.commands/PauseController/v2"
PUMP = "org.dosel/dispensing/PumpController/v1"
METHODS = "org.dosel/dispensing/MethodRunner/v1"
VALVE = "org.dosel/dispensing/ValveController/v1"


# The network interface's test reads its program's lines as these need.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "network"))
from network_test import Bench, HEADER, SETUP, call as http, wait_for  # noqa: E402

read_until = Bench._read_until


class Server:
    """dosel-run serving SiLA 2 from a private start directory."""

    def __init__(self, directory=None, extra=(), certificate=None, program=None, listen=("--sila", "127.0.0.1:0"),
                 environment=None):
        self.own_dir = directory is None
        self.dir = directory or tempfile.mkdtemp(prefix="dosel-sila-")
        args = [program or DOSEL_RUN, "--dir", self.dir] + list(listen) + list(extra)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, QT_QPA_PLATFORM="offscreen", **(environment or {}))
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        try:
            # The network interface, when it serves too, says so first.
            if "--listen" in extra:
                line = read_until(self.process.stderr, "listening on ", 30)
                self.base = "http://%s/api" % line.split("listening on ", 1)[1].strip()
            line = read_until(self.process.stderr, "SiLA 2 server on ", 30)
        except AssertionError:
            self.process.kill()
            self.process.wait()
            raise
        self.address = line.split("SiLA 2 server on ", 1)[1].strip()
        self.port = int(self.address.rsplit(":", 1)[1])
        with open(certificate or os.path.join(self.dir, "sila-certificate.pem"), "rb") as f:
            self.certificate = f.read()

    def client(self):
        return sila_client.Client(self.address, self.certificate)

    def close(self):
        self.process.terminate()
        code = self.process.wait(20)
        rest = self.process.stderr.read()
        self.process.stderr.close()
        # The program closes its window on SIGTERM and ends as that does.
        if code not in (143, 0):
            raise AssertionError("dosel-run ended with %d: %s" % (code, rest))


# The Feature Definition Language's structure, as its schema orders it:
# element -> (children in their order, children that must be there).
FDL_STRUCTURE = {
    "Feature": (["Identifier", "DisplayName", "Description", "Command", "Property", "Metadata",
                 "DefinedExecutionError", "DataTypeDefinition"], ["Identifier", "DisplayName", "Description"]),
    "Command": (["Identifier", "DisplayName", "Description", "Observable", "Parameter", "Response",
                 "IntermediateResponse", "DefinedExecutionErrors"],
                ["Identifier", "DisplayName", "Description", "Observable"]),
    "Property": (["Identifier", "DisplayName", "Description", "Observable", "DataType", "DefinedExecutionErrors"],
                 ["Identifier", "DisplayName", "Description", "Observable", "DataType"]),
    "Metadata": (["Identifier", "DisplayName", "Description", "DataType", "DefinedExecutionErrors"],
                 ["Identifier", "DisplayName", "Description", "DataType"]),
    "Parameter": (["Identifier", "DisplayName", "Description", "DataType"],) * 2,
    "Response": (["Identifier", "DisplayName", "Description", "DataType"],) * 2,
    "IntermediateResponse": (["Identifier", "DisplayName", "Description", "DataType"],) * 2,
    "Element": (["Identifier", "DisplayName", "Description", "DataType"],) * 2,
    "DataTypeDefinition": (["Identifier", "DisplayName", "Description", "DataType"],) * 2,
    "DefinedExecutionError": (["Identifier", "DisplayName", "Description"],) * 2,
    "DefinedExecutionErrors": (["Identifier"], ["Identifier"]),
    "Constrained": (["DataType", "Constraints"],) * 2,
    "List": (["DataType"],) * 2,
    "Structure": (["Element"], ["Element"]),
    "Constraints": (["Length", "MinimalLength", "MaximalLength", "Set", "Pattern", "MaximalExclusive",
                     "MaximalInclusive", "MinimalExclusive", "MinimalInclusive", "Unit", "ContentType",
                     "ElementCount", "MinimalElementCount", "MaximalElementCount", "FullyQualifiedIdentifier",
                     "Schema", "AllowedTypes"], []),
    "Unit": (["Label", "Factor", "Offset", "UnitComponent"], ["Label", "Factor", "Offset", "UnitComponent"]),
    "UnitComponent": (["SIUnit", "Exponent"],) * 2,
    "Schema": (["Type", "Url", "Inline"], ["Type"]),
    "Set": (["Value"], ["Value"]),
}
DATA_TYPE_KINDS = {"Basic", "Constrained", "List", "Structure", "DataTypeIdentifier"}
BASIC = {"String", "Integer", "Real", "Boolean", "Binary", "Date", "Time", "Timestamp", "Any"}
IDENTIFIER = re.compile(r"[A-Z][A-Za-z0-9]{0,254}\Z")


def fdl_problems(element, path="Feature"):
    """Where the definition departs from the language's structure."""
    name = element.tag[len(NS):] if element.tag.startswith(NS) else element.tag
    problems = []
    if not element.tag.startswith(NS):
        return ["%s is outside the SiLA namespace" % path]
    if name == "DataType":
        kinds = [c.tag[len(NS):] for c in element]
        if len(kinds) != 1 or kinds[0] not in DATA_TYPE_KINDS:
            return ["%s holds %r" % (path, kinds)]
        kind = element[0]
        if kinds[0] == "Basic" and kind.text.strip() not in BASIC:
            problems.append("%s: basic type %r" % (path, kind.text))
        if kinds[0] == "DataTypeIdentifier" and not IDENTIFIER.match(kind.text.strip()):
            problems.append("%s: %r" % (path, kind.text))
        return problems + [p for child in kind for p in fdl_problems(child, path + "/" + kinds[0])]
    if name not in FDL_STRUCTURE:
        return problems
    order, required = FDL_STRUCTURE[name]
    children = [c.tag[len(NS):] for c in element]
    positions = [order.index(c) if c in order else -1 for c in children]
    if -1 in positions:
        problems.append("%s has an unknown child among %r" % (path, children))
    elif positions != sorted(positions):
        problems.append("%s has its children out of order: %r" % (path, children))
    for needed in required:
        if needed not in children:
            problems.append("%s lacks %s" % (path, needed))
    if "Identifier" in children and name not in ("DefinedExecutionErrors",):
        text = element.find(NS + "Identifier").text.strip()
        if not IDENTIFIER.match(text):
            problems.append("%s: identifier %r" % (path, text))
    for child in element:
        if child.tag[len(NS):] in ("Observable",):
            if child.text.strip() not in ("Yes", "No"):
                problems.append("%s/Observable is %r" % (path, child.text))
        problems += fdl_problems(child, path + "/" + child.tag[len(NS):])
    return problems


def local(element):
    return element.tag[len(NS):]


def type_shape(data_type):
    """A data type as the wire and the checks see it: basic and defined types
    by name, constrained ones with the names of their constraints."""
    kind = data_type[0]
    if local(kind) in ("Basic", "DataTypeIdentifier"):
        return kind.text.strip()
    if local(kind) == "Constrained":
        constraints = ", ".join(sorted(local(c) for c in kind.find(NS + "Constraints")))
        return "Constrained(%s; %s)" % (type_shape(kind.find(NS + "DataType")), constraints)
    if local(kind) == "List":
        return "List(%s)" % type_shape(kind.find(NS + "DataType"))
    return "Structure(%s)" % ", ".join("%s: %s" % (e.findtext(NS + "Identifier").strip(), type_shape(e.find(NS + "DataType")))
                                       for e in kind.findall(NS + "Element"))


def feature_shape(root):
    """What of a definition reaches the wire: identifiers, types, observable
    flags, metadata and defined errors; not the texts."""
    identifier = lambda e: e.findtext(NS + "Identifier").strip()  # noqa: E731

    def items(element, tag):
        return tuple((identifier(i), type_shape(i.find(NS + "DataType"))) for i in element.findall(NS + tag))

    def errors(element):
        listed = element.find(NS + "DefinedExecutionErrors")
        return tuple(sorted(i.text.strip() for i in listed)) if listed is not None else ()

    return {
        "version": root.get("FeatureVersion"),
        "commands": {identifier(c): (c.findtext(NS + "Observable").strip(), items(c, "Parameter"), items(c, "Response"),
                                     items(c, "IntermediateResponse"), errors(c)) for c in root.findall(NS + "Command")},
        "properties": {identifier(p): (p.findtext(NS + "Observable").strip(), type_shape(p.find(NS + "DataType")),
                                       errors(p)) for p in root.findall(NS + "Property")},
        "metadata": {identifier(m): (type_shape(m.find(NS + "DataType")), errors(m)) for m in root.findall(NS + "Metadata")},
        "errors": sorted(identifier(e) for e in root.findall(NS + "DefinedExecutionError")),
        "types": {identifier(t): type_shape(t.find(NS + "DataType")) for t in root.findall(NS + "DataTypeDefinition")},
    }


# The standard features as the standard's own definitions have them.
UUID_TYPE = "Constrained(String; Length, Pattern)"
EXECUTION_ERRORS = ("InvalidCommandExecutionUUID", "InvalidCommandState", "OperationNotSupported")
STANDARD_FEATURES = {
    SILA_SERVICE: {
        "version": "1.0",
        "commands": {
            "GetFeatureDefinition": ("No", (("FeatureIdentifier", "Constrained(String; FullyQualifiedIdentifier)"),),
                                     (("FeatureDefinition", "Constrained(String; Schema)"),), (),
                                     ("UnimplementedFeature",)),
            "SetServerName": ("No", (("ServerName", "Constrained(String; MaximalLength)"),), (), (), ()),
        },
        "properties": {
            "ServerName": ("No", "Constrained(String; MaximalLength)", ()),
            "ServerType": ("No", "Constrained(String; Pattern)", ()),
            "ServerUUID": ("No", UUID_TYPE, ()),
            "ServerDescription": ("No", "String", ()),
            "ServerVersion": ("No", "Constrained(String; Pattern)", ()),
            "ServerVendorURL": ("No", "Constrained(String; Pattern)", ()),
            "ImplementedFeatures": ("No", "List(Constrained(String; FullyQualifiedIdentifier))", ()),
        },
        "metadata": {},
        "errors": ["UnimplementedFeature"],
        "types": {},
    },
    LOCK: {
        "version": "1.0",
        "commands": {
            "LockServer": ("No", (("LockIdentifier", "String"), ("Timeout", "Constrained(Integer; Unit)")), (), (),
                           ("ServerAlreadyLocked",)),
            "UnlockServer": ("No", (("LockIdentifier", "String"),), (), (), ("InvalidLockIdentifier", "ServerNotLocked")),
        },
        "properties": {"IsLocked": ("No", "Boolean", ())},
        "metadata": {"LockIdentifier": ("String", ("InvalidLockIdentifier",))},
        "errors": ["InvalidLockIdentifier", "ServerAlreadyLocked", "ServerNotLocked"],
        "types": {},
    },
    CANCEL: {
        "version": "1.0",
        "commands": {
            "CancelCommand": ("No", (("CommandExecutionUUID", "UUID"),), (), (),
                              ("InvalidCommandExecutionUUID", "OperationNotSupported")),
            "CancelAll": ("No", (), (), (), ()),
        },
        "properties": {},
        "metadata": {},
        "errors": ["InvalidCommandExecutionUUID", "OperationNotSupported"],
        "types": {"UUID": UUID_TYPE},
    },
    PAUSE: {
        "version": "2.0",
        "commands": {
            "Pause": ("No", (("CommandExecutionUUID", "UUID"),), (), (), EXECUTION_ERRORS),
            "Resume": ("No", (("CommandExecutionUUID", "UUID"),), (), (), EXECUTION_ERRORS),
        },
        "properties": {"PausedCommands": ("Yes", "List(UUID)", ())},
        "metadata": {},
        "errors": list(EXECUTION_ERRORS),
        "types": {"UUID": UUID_TYPE},
    },
}


class SilaServiceFromOutside(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.client = cls.server.client()

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.server.close()
        shutil.rmtree(cls.server.dir, ignore_errors=True)

    def expect_error(self, kind, call, *args, **kwargs):
        with self.assertRaises(SilaError) as caught:
            call(*args, **kwargs)
        self.assertEqual(caught.exception.kind, kind, caught.exception)
        return caught.exception.error

    def test_a_server_on_loopback_maps_no_announcing_library(self):
        # It announces nothing, so Avahi's client and the D-Bus library it
        # brings stay out of its memory (the discovery test loads them).
        with open("/proc/%d/maps" % self.server.process.pid) as f:
            mapped = {line.split()[-1] for line in f if "/" in line}
        self.assertEqual([m for m in mapped if "libavahi" in m or "libdbus" in m], [])

    def test_certificate_carries_the_server_uuid_and_the_name_sila2(self):
        # The connection itself holds that the certificate names DNS:SiLA2: the
        # client asks for that name and trusts nothing else.
        server_uuid = self.client.call(SILA_SERVICE, "Get_ServerUUID").ServerUUID.value
        self.assertRegex(server_uuid, sila_client.UUID_PATTERN)
        pem = ssl.get_server_certificate(("127.0.0.1", self.server.port))
        self.assertEqual(sila_client.server_uuid_of_certificate(ssl.PEM_cert_to_DER_cert(pem)), server_uuid)
        self.assertEqual(pem.encode().strip(), self.server.certificate.strip())
        key = os.stat(os.path.join(self.server.dir, "sila-key.pem"))
        self.assertEqual(stat.S_IMODE(key.st_mode), 0o600)

    def test_a_client_that_trusts_another_certificate_is_refused(self):
        other = Server(extra=["--sila-no-discovery"])
        try:
            credentials = grpc.ssl_channel_credentials(root_certificates=other.certificate)
            channel = grpc.secure_channel(self.server.address, credentials,
                                          options=[("grpc.ssl_target_name_override", "SiLA2")])
            call = channel.unary_unary("/sila2.org.silastandard.core.silaservice.v1.SiLAService/Get_ServerUUID")
            with self.assertRaises(grpc.RpcError) as caught:
                call(b"", timeout=10)
            self.assertEqual(caught.exception.code(), grpc.StatusCode.UNAVAILABLE)
            channel.close()
        finally:
            other.close()
            shutil.rmtree(other.dir, ignore_errors=True)

    def test_every_implemented_feature_is_served_and_well_formed(self):
        features = [s.value for s in self.client.call(SILA_SERVICE, "Get_ImplementedFeatures").ImplementedFeatures]
        for needed in (SILA_SERVICE, LOCK, CANCEL, PAUSE):
            self.assertIn(needed, features)
        for qualified in features:
            with self.subTest(feature=qualified):
                feature = self.client.load(qualified)
                self.assertEqual(feature.qualified, qualified)
                self.assertEqual(fdl_problems(feature.root), [])
                self.assertEqual(feature.root.get("SiLA2Version"), "1.0")
                self.assertRegex(feature.root.get("FeatureVersion"), r"\d+\.\d+\Z")
        # Identifiers compare without regard to case.
        self.assertEqual(self.client.call(SILA_SERVICE, "GetFeatureDefinition",
                                          FeatureIdentifier=LOCK.upper()).FeatureDefinition.value,
                         self.client.load(LOCK).fdl)

    def test_the_standard_features_are_served_as_the_standard_defines_them(self):
        for qualified, shape in STANDARD_FEATURES.items():
            with self.subTest(feature=qualified):
                self.assertEqual(feature_shape(self.client.load(qualified).root), shape)

    def test_the_service_properties(self):
        get = lambda name: self.client.get(SILA_SERVICE, name)  # noqa: E731
        self.assertRegex(get("ServerType"), r"[A-Z][a-zA-Z0-9]*\Z")
        self.assertRegex(get("ServerVersion"), r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))?(_[_a-zA-Z0-9]+)?\Z")
        self.assertRegex(get("ServerVendorURL"), r"https?://.+")
        self.assertTrue(get("ServerDescription"))
        self.assertTrue(get("ServerName"))

    def test_errors_of_the_service(self):
        error = self.expect_error("definedExecutionError", self.client.call, SILA_SERVICE, "GetFeatureDefinition",
                                  FeatureIdentifier="org.example/none/Nothing/v1")
        self.assertEqual(error.errorIdentifier, SILA_SERVICE + "/DefinedExecutionError/UnimplementedFeature")
        error = self.expect_error("validationError", self.client.call, SILA_SERVICE, "GetFeatureDefinition",
                                  FeatureIdentifier="no identifier")
        self.assertEqual(error.parameter, SILA_SERVICE + "/Command/GetFeatureDefinition/Parameter/FeatureIdentifier")
        error = self.expect_error("validationError", self.client.call, SILA_SERVICE, "SetServerName",
                                  ServerName="x" * 256)
        self.assertEqual(error.parameter, SILA_SERVICE + "/Command/SetServerName/Parameter/ServerName")
        # Any SiLA metadata on a SiLAService call, whether the server knows it or not.
        for metadata in (sila_client.lock_metadata(self.client, "mine"), [("sila-org.example-x-v1-metadata-y-bin", b"")]):
            error = self.expect_error("frameworkError", self.client.call, SILA_SERVICE, "Get_ServerName",
                                      metadata=metadata)
            self.assertEqual(self.client.framework["FrameworkError"].ErrorType.Name(error.errorType),
                             "NO_METADATA_ALLOWED")
        error = self.expect_error("definedExecutionError", self.client.call, CANCEL, "CancelCommand",
                                  CommandExecutionUUID=str(uuid.uuid4()))
        self.assertEqual(error.errorIdentifier, CANCEL + "/DefinedExecutionError/InvalidCommandExecutionUUID")
        error = self.expect_error("definedExecutionError", self.client.call, PAUSE, "Pause",
                                  CommandExecutionUUID=str(uuid.uuid4()))
        self.assertEqual(error.errorIdentifier, PAUSE + "/DefinedExecutionError/InvalidCommandExecutionUUID")
        unknown = self.client.channel.unary_unary("/sila2.org.example.none.nothing.v1.Nothing/Get_Nothing")
        with self.assertRaises(grpc.RpcError) as caught:
            unknown(b"")
        self.assertEqual(caught.exception.code(), grpc.StatusCode.UNIMPLEMENTED)

    def test_the_lock_refuses_calls_without_its_identifier_until_it_ends(self):
        locked = lambda: self.client.get(LOCK, "IsLocked")  # noqa: E731
        self.assertFalse(locked())
        self.client.call(LOCK, "LockServer", LockIdentifier="bench", Timeout=0)
        self.assertTrue(locked())
        error = self.expect_error("validationError", self.client.call, LOCK, "LockServer",
                                  LockIdentifier="other", Timeout=-1)
        self.assertEqual(error.parameter, LOCK + "/Command/LockServer/Parameter/Timeout")
        error = self.expect_error("definedExecutionError", self.client.call, LOCK, "LockServer",
                                  LockIdentifier="other", Timeout=0)
        self.assertEqual(error.errorIdentifier, LOCK + "/DefinedExecutionError/ServerAlreadyLocked")
        pause = lambda **metadata: self.client.call(PAUSE, "Pause", CommandExecutionUUID=str(uuid.uuid4()),  # noqa: E731
                                                    **metadata)
        error = self.expect_error("frameworkError", pause)
        self.assertEqual(self.client.framework["FrameworkError"].ErrorType.Name(error.errorType), "INVALID_METADATA")
        error = self.expect_error("definedExecutionError", pause,
                                  metadata=sila_client.lock_metadata(self.client, "other"))
        self.assertEqual(error.errorIdentifier, LOCK + "/DefinedExecutionError/InvalidLockIdentifier")
        self.assertIn("by the SiLA 2 client at 127.0.0.1", error.message)
        self.assertNotIn("bench", error.message)
        # Past the lock with its identifier: the command's own answer.
        error = self.expect_error("definedExecutionError", pause,
                                  metadata=sila_client.lock_metadata(self.client, "bench"))
        self.assertEqual(error.errorIdentifier, PAUSE + "/DefinedExecutionError/InvalidCommandExecutionUUID")
        # A stop is never locked out, whatever identifier it carries.
        for metadata in (None, sila_client.lock_metadata(self.client, "other")):
            self.client.call(CANCEL, "CancelAll", metadata=metadata)
            error = self.expect_error("definedExecutionError", self.client.call, CANCEL, "CancelCommand",
                                      CommandExecutionUUID=str(uuid.uuid4()), metadata=metadata)
            self.assertEqual(error.errorIdentifier, CANCEL + "/DefinedExecutionError/InvalidCommandExecutionUUID")
        # SiLAService stays open to everyone.
        self.assertTrue(self.client.get(SILA_SERVICE, "ServerName"))
        error = self.expect_error("definedExecutionError", self.client.call, LOCK, "UnlockServer",
                                  LockIdentifier="other")
        self.assertEqual(error.errorIdentifier, LOCK + "/DefinedExecutionError/InvalidLockIdentifier")
        self.client.call(LOCK, "UnlockServer", LockIdentifier="bench")
        self.assertFalse(locked())
        error = self.expect_error("definedExecutionError", self.client.call, LOCK, "UnlockServer",
                                  LockIdentifier="bench")
        self.assertEqual(error.errorIdentifier, LOCK + "/DefinedExecutionError/ServerNotLocked")
        # A lock with a time-out ends by itself when no call renews it (the
        # standard's IsLocked is no stream: it is asked until it says so).
        self.client.call(LOCK, "LockServer", LockIdentifier="brief", Timeout=1)
        self.assertTrue(locked())
        self.assertTrue(wait_for(lambda: not locked(), 10))
        self.client.call(CANCEL, "CancelAll")
        affected = [a.value for a in self.client.call(LOCK, "Get_FCPAffectedByMetadata_LockIdentifier").AffectedCalls]
        # The stops are not: a feature with one is named call by call.
        for call in (PAUSE, PUMP + "/Command/Dispense", PUMP + "/Command/GenerateFlow", PUMP + "/Property/MaxFlowRate",
                     VALVE, METHODS):
            self.assertIn(call, affected)
        for call in (SILA_SERVICE, LOCK, CANCEL, PUMP, PUMP + "/Command/StopDosage"):
            self.assertNotIn(call, affected)


class SilaServerStarts(unittest.TestCase):
    def test_identity_name_and_certificate_are_kept_across_starts(self):
        server = Server()
        try:
            client = server.client()
            first_uuid = client.get(SILA_SERVICE, "ServerUUID")
            name = "Bench 7: pump ✓ 100%\nsecond line"
            client.call(SILA_SERVICE, "SetServerName", ServerName=name)
            self.assertEqual(client.get(SILA_SERVICE, "ServerName"), name)
            client.close()
            server.close()
            server = Server(server.dir)
            client = server.client()
            self.assertEqual(client.get(SILA_SERVICE, "ServerUUID"), first_uuid)
            self.assertEqual(client.get(SILA_SERVICE, "ServerName"), name)
            client.close()
        finally:
            server.close()
            shutil.rmtree(server.dir, ignore_errors=True)

    def test_a_key_that_others_may_read_is_refused(self):
        server = Server()
        server.close()
        key = os.path.join(server.dir, "sila-key.pem")
        os.chmod(key, 0o644)
        try:
            process = subprocess.run([DOSEL_RUN, "--dir", server.dir, "--sila", "127.0.0.1:0"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=30,
                                     env=dict(os.environ, XDG_RUNTIME_DIR=server.dir))
            self.assertEqual(process.returncode, 3, process.stderr)
            self.assertIn("sila-key.pem may be read by others", process.stderr)
            with open(key) as f:
                self.assertIn("PRIVATE KEY", f.read())
        finally:
            shutil.rmtree(server.dir, ignore_errors=True)

    def test_an_operators_own_certificate_is_served(self):
        made = Server()
        made.close()
        own = tempfile.mkdtemp(prefix="dosel-sila-own-")
        try:
            for name in ("sila-certificate.pem", "sila-key.pem"):
                shutil.copy(os.path.join(made.dir, name), os.path.join(own, "own-" + name))
            os.chmod(os.path.join(own, "own-sila-key.pem"), 0o600)
            certificate = os.path.join(own, "own-sila-certificate.pem")
            server = Server(extra=["--sila-certificate", certificate, "--sila-key", os.path.join(own, "own-sila-key.pem"),
                                   "--sila-no-discovery"], certificate=certificate)
            try:
                pem = ssl.get_server_certificate(("127.0.0.1", server.port))
                self.assertEqual(pem.encode().strip(), server.certificate.strip())
                client = server.client()
                self.assertTrue(client.get(SILA_SERVICE, "ServerName"))
                client.close()
                self.assertFalse(os.path.exists(os.path.join(server.dir, "sila-key.pem")))
            finally:
                server.close()
                shutil.rmtree(server.dir, ignore_errors=True)
        finally:
            shutil.rmtree(own, ignore_errors=True)
            shutil.rmtree(made.dir, ignore_errors=True)

    def test_without_tls_it_warns_at_every_start(self):
        directory = tempfile.mkdtemp(prefix="dosel-sila-")
        try:
            for _ in range(2):
                process = subprocess.Popen([DOSEL_RUN, "--dir", directory, "--sila", "127.0.0.1:0", "--sila-insecure"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                           env=dict(os.environ, XDG_RUNTIME_DIR=directory))
                # The warning comes before the server is there.
                read_until(process.stderr, "without TLS", 30)
                line = read_until(process.stderr, "SiLA 2 server on ", 30)
                address = line.split("SiLA 2 server on ", 1)[1].strip()
                client = sila_client.Client(address)
                self.assertTrue(client.get(SILA_SERVICE, "ServerName"))
                client.close()
                process.terminate()
                self.assertEqual(process.wait(20), 143)
                process.stderr.close()
            self.assertFalse(os.path.exists(os.path.join(directory, "sila-key.pem")))
        finally:
            shutil.rmtree(directory, ignore_errors=True)


class SimulatedDevices(Server):
    """dosel-sim's pump and valve, and dosel-run serving SiLA 2 for them, the
    controller initialised."""

    def __init__(self, extra=(), environment=None):
        directory = tempfile.mkdtemp(prefix="dosel-sila-sim-")
        with open(os.path.join(directory, "setup.txt"), "w", newline="") as f:
            f.write(SETUP)
        self.sim = subprocess.Popen([DOSEL_SIM, "--dir", directory, "--speed", "4"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.sim_lines = queue.Queue()
        threading.Thread(target=self._collect, daemon=True).start()
        ports = [os.path.join(directory, "ports", name) for name in ("COM49", "COM50")]
        if not wait_for(lambda: all(os.path.islink(p) for p in ports), 10):
            self.sim.kill()
            raise AssertionError("the simulator made no ports")
        try:
            super().__init__(directory, extra=["--initialize", "--sila-no-discovery"] + list(extra),
                             environment=environment)
        except Exception:
            # A start that fails leaves no simulator behind.
            self.sim.kill()
            self.sim.wait()
            shutil.rmtree(directory, ignore_errors=True)
            raise

    _collect = Bench._collect
    received = Bench.received
    sim_command = Bench.sim_command

    def close(self):
        super().close()
        self.sim.stdin.write("quit\n")
        self.sim.stdin.flush()
        self.sim.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def follow(stream):
    """Every message of a stream with the time it came."""
    return [(time.monotonic(), message) for message in stream]


class SimulatedCase(unittest.TestCase):
    """A bench of simulated devices for the class, with a client."""
    extra = ()
    environment = None

    @classmethod
    def setUpClass(cls):
        cls.bench = SimulatedDevices(extra=cls.extra, environment=cls.environment)
        cls.client = cls.bench.client()
        cls.status = cls.client.framework["ExecutionInfo"].CommandStatus

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.bench.close()

    def expect_error(self, kind, call, *args, **kwargs):
        with self.assertRaises(SilaError) as caught:
            call(*args, **kwargs)
        self.assertEqual(caught.exception.kind, kind, caught.exception)
        return caught.exception.error


class DevicesFromOutside(SimulatedCase):
    def settle(self):
        self.assertTrue(wait_for(lambda: self.client.get(SILA_SERVICE, "ServerName") and
                                 next(iter(self.client.subscribe(PUMP, "PumpState"))).PumpState.value == "Ready", 20))

    def test_dispense_runs_to_its_end_followed_by_uuid_from_another_connection(self):
        self.settle()
        before = len(self.bench.received("pump"))
        uuid_, confirmation = self.client.start(PUMP, "Dispense", Volume=10.0, FlowRate=600.0)
        self.assertRegex(uuid_, sila_client.UUID_PATTERN)
        self.assertGreater(confirmation.lifetimeOfExecution.seconds, 0)
        # The result is not there before the end.
        error = self.expect_error("frameworkError", self.client.result, PUMP, "Dispense", uuid_)
        self.assertEqual(self.client.framework["FrameworkError"].ErrorType.Name(error.errorType),
                         "COMMAND_EXECUTION_NOT_FINISHED")
        # A UUID the server never gave is refused by its result and its streams.
        unknown = str(uuid.uuid4())
        for ask in (lambda: self.client.result(PUMP, "Dispense", unknown),
                    lambda: list(self.client.each(self.client.info(PUMP, "Dispense", unknown))),
                    lambda: list(self.client.each(self.client.intermediate(PUMP, "Dispense", unknown)))):
            error = self.expect_error("frameworkError", ask)
            self.assertEqual(self.client.framework["FrameworkError"].ErrorType.Name(error.errorType),
                             "INVALID_COMMAND_EXECUTION_UUID")
        # The first connection goes; another follows the same execution.
        self.client.close()
        other = self.bench.client()
        type(self).client = other
        intermediate = other.intermediate(PUMP, "Dispense", uuid_)
        dosed = []
        collector = threading.Thread(target=lambda: dosed.extend(m.DosedVolume.value for m in intermediate))
        collector.start()
        infos = follow(other.info(PUMP, "Dispense", uuid_))
        collector.join(20)
        statuses = [info.commandStatus for _, info in infos]
        self.assertEqual(statuses, sorted(statuses))
        self.assertEqual(statuses[-1], self.status.Value("finishedSuccessfully"))
        progress = [info.progressInfo.value for _, info in infos]
        self.assertEqual(progress, sorted(progress))
        self.assertEqual(progress[-1], 1.0)
        self.assertGreater(len(set(progress)), 2, progress)
        # The lifetime is given with every message and its end never comes sooner.
        ends = [at + info.updatedLifetimeOfExecution.seconds + info.updatedLifetimeOfExecution.nanos / 1e9
                for at, info in infos]
        self.assertTrue(all(later >= earlier - 0.05 for earlier, later in zip(ends, ends[1:])), ends)
        self.assertTrue(dosed and dosed == sorted(dosed) and 0 < dosed[-1] <= 10.0, dosed)
        self.assertEqual(other.result(PUMP, "Dispense", uuid_).DosedVolume.value, 10.0)
        # 600 uL/min with 2432 microsteps per uL: the Test window's lines.
        self.assertEqual(self.bench.received("pump")[before:][-2:], ["VM=24320", "MR=24320"])

    def test_a_cancelled_flow_ends_with_dosage_aborted_and_the_stop_line(self):
        self.settle()
        before = len(self.bench.received("pump"))
        uuid_, _ = self.client.start(PUMP, "GenerateFlow", FlowRate=600.0, Direction="Aspirate")
        infos = iter(self.client.info(PUMP, "GenerateFlow", uuid_))
        self.assertEqual(next(infos).commandStatus, self.status.Value("running"))
        self.assertTrue(wait_for(lambda: "SL=-24320" in self.bench.received("pump")[before:], 10))
        self.client.call(CANCEL, "CancelCommand", CommandExecutionUUID=uuid_)
        last = list(infos)[-1]
        self.assertEqual(last.commandStatus, self.status.Value("finishedWithError"))
        error = self.expect_error("definedExecutionError", self.client.result, PUMP, "GenerateFlow", uuid_)
        self.assertEqual(error.errorIdentifier, PUMP + "/DefinedExecutionError/DosageAborted")
        self.assertEqual(self.bench.received("pump")[before:][-1], "SL=0")
        # A finished execution is cancelled no more.
        error = self.expect_error("definedExecutionError", self.client.call, CANCEL, "CancelCommand",
                                  CommandExecutionUUID=uuid_)
        self.assertEqual(error.errorIdentifier, CANCEL + "/DefinedExecutionError/InvalidCommandExecutionUUID")

    def test_the_pumps_ranges_are_the_definitions_and_a_value_outside_is_refused(self):
        fdl = self.client.load(PUMP).fdl
        self.assertIn("<MaximalInclusive>10000.02</MaximalInclusive>", fdl)
        self.assertEqual(self.client.get(PUMP, "MaxFlowRate"), 10000.02)
        for command, values, parameter in (("Dispense", dict(Volume=10.0, FlowRate=20000.0), "FlowRate"),
                                           ("Aspirate", dict(Volume=0.0, FlowRate=600.0), "Volume"),
                                           ("GenerateFlow", dict(FlowRate=600.0, Direction="Up"), "Direction")):
            with self.subTest(command=command):
                error = self.expect_error("validationError", self.client.start, PUMP, command, **values)
                self.assertEqual(error.parameter, "%s/Command/%s/Parameter/%s" % (PUMP, command, parameter))
        error = self.expect_error("frameworkError",
                                  lambda: list(self.client.each(self.client.info(PUMP, "Dispense", str(uuid.uuid4())))))
        self.assertEqual(self.client.framework["FrameworkError"].ErrorType.Name(error.errorType),
                         "INVALID_COMMAND_EXECUTION_UUID")

    def test_a_locked_server_refuses_the_pump_without_the_identifier(self):
        self.client.call(LOCK, "LockServer", LockIdentifier="scheduler", Timeout=60)
        try:
            error = self.expect_error("frameworkError", self.client.start, PUMP, "Dispense", Volume=1.0,
                                      FlowRate=600.0)
            self.assertEqual(self.client.framework["FrameworkError"].ErrorType.Name(error.errorType),
                             "INVALID_METADATA")
            error = self.expect_error("definedExecutionError", self.client.start, PUMP, "Dispense", Volume=1.0,
                                      FlowRate=600.0, metadata=sila_client.lock_metadata(self.client, "intruder"))
            self.assertEqual(error.errorIdentifier, LOCK + "/DefinedExecutionError/InvalidLockIdentifier")
            # The stop goes through whoever asks for it.
            for metadata in (None, sila_client.lock_metadata(self.client, "intruder"),
                             sila_client.lock_metadata(self.client, "scheduler")):
                stops = self.bench.received("pump").count("SL=0")
                self.client.call(PUMP, "StopDosage", metadata=metadata)
                self.assertTrue(wait_for(lambda: self.bench.received("pump").count("SL=0") > stops))
        finally:
            self.client.call(LOCK, "UnlockServer", LockIdentifier="scheduler")

    def test_a_method_waits_for_signal_event(self):
        self.settle()
        method = HEADER + "Aspirate|10.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\nDispense|10.0000|600|0|true\r\n"
        waiting = iter(self.client.subscribe(METHODS, "WaitingForEvent"))
        self.assertFalse(next(waiting).WaitingForEvent.value)
        error = self.expect_error("definedExecutionError", self.client.call, METHODS, "SignalEvent")
        self.assertEqual(error.errorIdentifier, METHODS + "/DefinedExecutionError/NoEventAwaited")
        uuid_, _ = self.client.start(METHODS, "RunMethod", MethodText=method, Repetitions=1)
        steps = []
        collector = threading.Thread(target=lambda: steps.extend(
            self.client.plain(m)["CurrentStep"] for m in self.client.intermediate(METHODS, "RunMethod", uuid_)))
        collector.start()
        self.assertTrue(next(waiting).WaitingForEvent.value)
        self.client.call(METHODS, "SignalEvent")
        self.assertFalse(next(waiting).WaitingForEvent.value)
        infos = [info for info in self.client.info(METHODS, "RunMethod", uuid_)]
        self.assertEqual(infos[-1].commandStatus, self.status.Value("finishedSuccessfully"))
        collector.join(20)
        self.assertEqual([s["Index"] for s in steps][-1], 3)
        self.assertEqual(steps[-1]["Action"], "Dispense")
        record = self.client.result(METHODS, "RunMethod", uuid_).RecordFileName.value
        self.assertTrue(os.path.isfile(os.path.join(self.bench.dir, "runs", record)), record)
        self.assertIn("cw3", self.bench.received("valve"))
        # The method is closed again: the next command may drive the pump.
        self.settle()

    def test_the_example_names_the_record_after_the_method_and_gives_the_event(self):
        helped = subprocess.run([sys.executable, os.path.join(EXAMPLES, "sila_run_method.py"), "--help"],
                                capture_output=True, text=True)
        self.assertEqual(helped.returncode, 0, helped.stderr)
        # Whole sentences, the last one included.
        self.assertIn("Enter then gives the Event (MethodRunner.SignalEvent).", helped.stdout)
        self.settle()
        scratch = tempfile.mkdtemp(prefix="dosel-sila-example-")
        try:
            method = os.path.join(scratch, "flush.pmf")
            with open(method, "w", newline="") as f:
                f.write(HEADER + "Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|true\r\n")
            example = subprocess.Popen([sys.executable, os.path.join(EXAMPLES, "sila_run_method.py"), method,
                                        "--server", self.bench.address, "--certificate",
                                        os.path.join(self.bench.dir, "sila-certificate.pem")],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            try:
                read_until(example.stdout, "waiting for Event: press Enter", 30)
                example.stdin.write(b"\n")
                example.stdin.flush()
                done = read_until(example.stdout, "done; the run record is runs/", 30)
                self.assertEqual(example.wait(20), 0)
            finally:
                if example.poll() is None:
                    example.kill()
                    example.wait()
            record = done.split("runs/", 1)[1].strip()
            self.assertTrue(record.endswith("_flush.csv"), record)
            self.assertTrue(os.path.isfile(os.path.join(self.bench.dir, "runs", record)), record)
            self.assertEqual([l for l in self.bench.received("valve") if l != "cp"][-2:], ["cw3", "cw1"])
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        self.settle()

    def test_a_method_name_that_is_no_file_name_is_refused(self):
        for name in ("../run.pmf", ".hidden", "x" * 81):
            with self.subTest(name=name):
                error = self.expect_error("validationError", self.client.start, METHODS, "RunMethod",
                                          MethodText=HEADER + "Multi Valve|3|CW|0|false\r\n", Repetitions=1,
                                          MethodName=name)
                self.assertEqual(error.parameter, METHODS + "/Command/RunMethod/Parameter/MethodName")

    def test_the_clients_answers_read_as_python(self):
        # An error prints its texts as text, units and all.
        with self.assertRaises(SilaError) as caught:
            self.client.start(PUMP, "Dispense", Volume=10.0, FlowRate=20000.0)
        said = str(caught.exception)
        self.assertIn(caught.exception.error.message, said)
        self.assertIn("µl/min", said)
        self.assertNotIn("\\3", said)
        # get() gives Python, which plain() takes as it is; an observable property is subscribed to.
        limit = self.client.get(PUMP, "MaxFlowRate")
        self.assertEqual(self.client.plain(limit), limit)
        with self.assertRaisesRegex(ValueError, "subscribe"):
            self.client.get(METHODS, "WaitingForEvent")
        with self.assertRaisesRegex(KeyError, "no property"):
            self.client.get(PUMP, "NoSuchThing")

    def test_a_method_run_pauses_between_rows_and_resumes(self):
        self.settle()
        # The first row waits a second: the pause comes before the second starts.
        method = HEADER + "Multi Valve|1|CW|1|false\r\nMulti Valve|2|CW|0|false\r\nMulti Valve|3|CW|0|false\r\n"
        paused = iter(self.client.subscribe(PAUSE, "PausedCommands"))
        self.assertEqual(self.client.plain(next(paused)), [])
        uuid_, _ = self.client.start(METHODS, "RunMethod", MethodText=method, Repetitions=1)
        steps = iter(self.client.intermediate(METHODS, "RunMethod", uuid_))
        self.assertEqual(self.client.plain(next(steps))["CurrentStep"]["Index"], 1)
        self.client.call(PAUSE, "Pause", CommandExecutionUUID=uuid_)
        self.assertEqual(self.client.plain(next(paused)), [uuid_])
        error = self.expect_error("definedExecutionError", self.client.call, PAUSE, "Pause",
                                  CommandExecutionUUID=uuid_)
        self.assertEqual(error.errorIdentifier, PAUSE + "/DefinedExecutionError/InvalidCommandState")
        # Held: no further row starts once the first row's wait is over.
        time.sleep(1.5)
        self.assertEqual([l for l in self.bench.received("valve") if l != "cp"][-1], "cw1")
        info = next(iter(self.client.info(METHODS, "RunMethod", uuid_)))
        self.assertEqual(info.commandStatus, self.status.Value("running"))
        self.client.call(PAUSE, "Resume", CommandExecutionUUID=uuid_)
        self.assertEqual(self.client.plain(next(paused)), [])
        infos = list(self.client.info(METHODS, "RunMethod", uuid_))
        self.assertEqual(infos[-1].commandStatus, self.status.Value("finishedSuccessfully"))
        self.assertEqual([l for l in self.bench.received("valve") if l != "cp"][-3:], ["cw1", "cw2", "cw3"])
        self.settle()
        # A pump command cannot pause.
        uuid_, _ = self.client.start(PUMP, "GenerateFlow", FlowRate=600.0, Direction="Dispense")
        error = self.expect_error("definedExecutionError", self.client.call, PAUSE, "Pause",
                                  CommandExecutionUUID=uuid_)
        self.assertEqual(error.errorIdentifier, PAUSE + "/DefinedExecutionError/OperationNotSupported")
        self.client.call(PUMP, "StopDosage")
        infos = list(self.client.info(PUMP, "GenerateFlow", uuid_))
        # Stopped by StopDosage, not cancelled: it ends as asked.
        self.assertEqual(infos[-1].commandStatus, self.status.Value("finishedSuccessfully"))

    def run_with_valve(self, method, during, after):
        """RunMethod to its end with the simulator's valve as `during` says;
        the execution and its info."""
        self.bench.sim_command(during)
        try:
            uuid_, _ = self.client.start(METHODS, "RunMethod", MethodText=method, Repetitions=1)
            return uuid_, list(self.client.info(METHODS, "RunMethod", uuid_))
        finally:
            self.bench.sim_command(after)

    def test_a_method_run_ends_with_device_fault_at_its_first_fault(self):
        self.settle()
        method = HEADER + "Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|false\r\n"
        # Each move is confirmed by the valve's position query: a valve that
        # answers its moves and one that answers only "cp" run to the end.
        for answers in ("on", "off"):
            with self.subTest(valve_move_answers=answers):
                before = len(self.bench.received("valve"))
                uuid_, infos = self.run_with_valve(method, "valve move-answers " + answers, "valve move-answers on")
                self.assertEqual(infos[-1].commandStatus, self.status.Value("finishedSuccessfully"))
                lines = self.bench.received("valve")[before:]
                self.assertEqual([l for l in lines if l != "cp"], ["cw3", "cw1"])
                self.assertEqual(lines[1], "cp", lines)
                self.settle()
        before = len(self.bench.received("valve"))
        uuid_, infos = self.run_with_valve(method, "valve silent on", "valve silent off")
        self.assertEqual(infos[-1].commandStatus, self.status.Value("finishedWithError"))
        error = self.expect_error("definedExecutionError", self.client.result, METHODS, "RunMethod", uuid_)
        self.assertEqual(error.errorIdentifier, METHODS + "/DefinedExecutionError/DeviceFault")
        self.assertIn("Valve communication Timeout Error.", error.message)
        self.assertEqual(self.bench.received("valve")[before:], ["cw3", "cp"], "the row after the fault was sent")
        self.assertEqual(self.bench.received("pump")[-1], "SL=0")
        self.settle()

    def test_a_run_answers_its_own_record_or_none(self):
        self.settle()
        method = HEADER + "Multi Valve|2|CW|0|false\r\n"

        def record_of_a_run():
            uuid_, _ = self.client.start(METHODS, "RunMethod", MethodText=method, Repetitions=1)
            infos = list(self.client.info(METHODS, "RunMethod", uuid_))
            self.assertEqual(infos[-1].commandStatus, self.status.Value("finishedSuccessfully"))
            record = self.client.result(METHODS, "RunMethod", uuid_).RecordFileName.value
            # Once the run has ended its method is closed: the next command drives the pump at once.
            dispense, _ = self.client.start(PUMP, "Dispense", Volume=1.0, FlowRate=600.0)
            self.assertEqual(list(self.client.info(PUMP, "Dispense", dispense))[-1].commandStatus,
                             self.status.Value("finishedSuccessfully"))
            self.settle()
            return record

        self.assertTrue(record_of_a_run())
        # No folder for records: this run has none, and says so.
        runs = os.path.join(self.bench.dir, "runs")
        os.rename(runs, runs + ".kept")
        open(runs, "w").close()
        try:
            self.assertEqual(record_of_a_run(), "")
        finally:
            os.remove(runs)
            os.rename(runs + ".kept", runs)

    def test_a_method_the_reader_refuses_is_invalid(self):
        before = len(self.bench.received("pump"))
        for text, why in (("no method", "no steps"),
                          (HEADER + "Aspirate|1,5|600|0|false\r\n",
                           "line 2: volume '1,5' is not a number: use a decimal point")):
            with self.subTest(why=why):
                error = self.expect_error("definedExecutionError", self.client.start, METHODS, "RunMethod",
                                          MethodText=text, Repetitions=1)
                self.assertEqual(error.errorIdentifier, METHODS + "/DefinedExecutionError/MethodInvalid")
                self.assertEqual(error.message, "There was a problem with this file\n" + why)
        self.assertNotIn("MR", " ".join(self.bench.received("pump")[before:]), "a refused method moved the pump")


class OneMoveAtATime(SimulatedCase):
    """The pump's move is the program's, whoever asked for it: the network
    interface and SiLA 2 in one dosel-run, the simulator's pump hanging up,
    falling silent and being stopped from elsewhere."""
    extra = ("--listen", "127.0.0.1:0")

    def pump_state(self):
        return next(iter(self.client.subscribe(PUMP, "PumpState"))).PumpState.value

    def http(self, method, path, body=None):
        request = type("Bench", (), {"base": self.bench.base})
        return http(request, method, path, body)

    def ready(self):
        """The pump initialised and at rest, as after the start."""
        if self.pump_state() in ("NotInitialised",):
            uuid_, _ = self.client.start(PUMP, "Initialize")
            infos = list(self.client.info(PUMP, "Initialize", uuid_))
            self.assertEqual(infos[-1].commandStatus, self.status.Value("finishedSuccessfully"))
        self.assertTrue(wait_for(lambda: self.pump_state() == "Ready", 20), self.pump_state())

    def start_moving(self, command):
        """A long move (minutes of controller time) under way by the controller's own report."""
        self.ready()
        if command == "Dispense":
            uuid_, _ = self.client.start(PUMP, "Dispense", Volume=2000.0, FlowRate=600.0)
        else:
            uuid_, _ = self.client.start(PUMP, "GenerateFlow", FlowRate=600.0, Direction="Dispense")
        self.assertTrue(wait_for(lambda: self.pump_state() == "Dispensing", 20), self.pump_state())
        return uuid_

    def ending(self, command, uuid_):
        infos = list(self.client.info(PUMP, command, uuid_))
        return infos[-1].commandStatus

    def test_a_stop_from_any_client_stops_a_flow_under_another_clients_lock(self):
        # (how the other client stops it, how the holder's flow ends)
        cases = (("StopDosage", "finishedSuccessfully"),
                 ("CancelCommand", "finishedWithError"),
                 ("CancelAll", "finishedWithError"))
        holder = self.bench.client()
        try:
            for how, ends in cases:
                with self.subTest(how=how):
                    self.ready()
                    holder.call(LOCK, "LockServer", LockIdentifier="holder", Timeout=60)
                    try:
                        before = len(self.bench.received("pump"))
                        uuid_, _ = holder.start(PUMP, "GenerateFlow", metadata=sila_client.lock_metadata(holder, "holder"),
                                                FlowRate=600.0, Direction="Dispense")
                        infos = iter(holder.info(PUMP, "GenerateFlow", uuid_))
                        self.assertEqual(next(infos).commandStatus, self.status.Value("running"))
                        self.assertTrue(wait_for(lambda: "SL=24320" in self.bench.received("pump")[before:], 10))
                        if how == "StopDosage":
                            self.client.call(PUMP, "StopDosage")
                        elif how == "CancelCommand":
                            self.client.call(CANCEL, "CancelCommand", CommandExecutionUUID=uuid_)
                        else:
                            self.client.call(CANCEL, "CancelAll")
                        self.assertEqual(list(infos)[-1].commandStatus, self.status.Value(ends))
                        self.assertEqual(self.bench.received("pump")[before:][-1], "SL=0")
                    finally:
                        holder.call(LOCK, "UnlockServer", LockIdentifier="holder")
                    # The controller itself reports the motor at rest.
                    self.assertTrue(wait_for(lambda: self.pump_state() == "Ready", 20), self.pump_state())
        finally:
            holder.close()

    def test_a_dispense_whose_end_the_controller_keeps_back_ends_at_its_deadline(self):
        self.ready()
        # 40 uL at 600 uL/min: 4 s predicted (0.2 s on the simulator), 6.4 s with the margin.
        uuid_, _ = self.client.start(PUMP, "Dispense", Volume=40.0, FlowRate=600.0)
        self.assertTrue(wait_for(lambda: self.pump_state() == "Dispensing", 20), self.pump_state())
        self.bench.sim_command("pump hold on")
        held = time.monotonic()
        try:
            status = self.ending("Dispense", uuid_)
        finally:
            self.bench.sim_command("pump hold off")
        self.assertLess(time.monotonic() - held, 6.4 + 5, "long after the deadline")
        self.assertEqual(status, self.status.Value("finishedWithError"))
        error = self.expect_error("definedExecutionError", self.client.result, PUMP, "Dispense", uuid_)
        self.assertEqual(error.errorIdentifier, PUMP + "/DefinedExecutionError/PumpConnectionLost")
        self.assertTrue(wait_for(lambda: self.bench.received("pump")[-1:] == ["SL=0"], 10), "no stop line")

    def test_a_method_run_whose_move_end_the_controller_keeps_back_ends_at_its_deadline(self):
        self.ready()
        # 60 uL at 600 uL/min: 6 s predicted (1.5 s on the simulator), 8.6 s with the margin.
        method = HEADER + "Dispense|60.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\n"
        valve_before = len(self.bench.received("valve"))
        states = self.client.subscribe(PUMP, "PumpState")
        uuid_, _ = self.client.start(METHODS, "RunMethod", MethodText=method, Repetitions=1)
        # Held once the controller has said the motor started, so no answer to a line is held.
        moving = next(s for s in states if s.PumpState.value not in ("Ready", "MoveSent")).PumpState.value
        self.bench.sim_command("pump hold on")
        held = time.monotonic()
        states.cancel()
        self.assertEqual(moving, "Dispensing")
        try:
            status = list(self.client.info(METHODS, "RunMethod", uuid_))[-1].commandStatus
        finally:
            self.bench.sim_command("pump hold off")
        self.assertLess(time.monotonic() - held, 8.6 + 5, "long after the deadline")
        self.assertEqual(status, self.status.Value("finishedWithError"))
        error = self.expect_error("definedExecutionError", self.client.result, METHODS, "RunMethod", uuid_)
        self.assertEqual(error.errorIdentifier, METHODS + "/DefinedExecutionError/DeviceFault")
        self.assertTrue(error.message.startswith("The pump did not report the end of the move."), error.message)
        self.assertTrue(error.message.endswith("The run is stopped at this fault."), error.message)
        self.assertTrue(wait_for(lambda: self.bench.received("pump")[-1:] == ["SL=0"], 10), "no stop line")
        self.assertNotIn("cw3", self.bench.received("valve")[valve_before:], "the valve row was chained on")

    def test_a_second_move_from_any_caller_is_refused_while_one_runs(self):
        uuid_ = self.start_moving("Dispense")
        before = self.http("GET", "/status")[1]["tally"]["net_ul"]
        for path, body in (("/pump/move", {"flow_ul_per_min": 600, "volume_ul": 5}),
                           ("/pump/run", {"flow_ul_per_min": 600})):
            with self.subTest(path=path):
                status, answer = self.http("POST", path, body)
                self.assertEqual((status, answer.get("refusal")), (409, "pump_moving"), answer)
        error = self.expect_error("definedExecutionError", self.client.start, PUMP, "Aspirate", Volume=1.0,
                                  FlowRate=600.0)
        self.assertEqual(error.errorIdentifier, PUMP + "/DefinedExecutionError/PumpBusy")
        # Stopped from elsewhere: the dosage ends aborted with what ran, and
        # the tally counts that, not a move that never went out.
        self.assertEqual(self.http("POST", "/pump/stop")[0], 200)
        self.assertEqual(self.ending("Dispense", uuid_), self.status.Value("finishedWithError"))
        error = self.expect_error("definedExecutionError", self.client.result, PUMP, "Dispense", uuid_)
        self.assertEqual(error.errorIdentifier, PUMP + "/DefinedExecutionError/DosageAborted")
        moved = float(re.search(r"after ([0-9.e+-]+) of", error.message).group(1))
        self.assertTrue(wait_for(lambda: not self.http("GET", "/status")[1]["moving"]))
        after = self.http("GET", "/status")[1]["tally"]["net_ul"]
        self.assertAlmostEqual(after - before, moved, places=3)
        self.assertNotIn("MR=12160", self.bench.received("pump"))

    def test_a_flow_ends_successfully_only_by_stop_dosage(self):
        # (how it ends, what the flow ends with, what comes back afterwards)
        cases = (
            ("StopDosage", None, "Ready"),
            ("stop over the network", "DosageAborted", "Ready"),
            # A controller that stopped answering may have lost its program.
            ("controller falls silent", "PumpConnectionLost", "NotInitialised"),
            ("port hangs up", "PumpConnectionLost", "NotInitialised"),
        )
        for how, error_name, after in cases:
            with self.subTest(how=how):
                uuid_ = self.start_moving("GenerateFlow")
                if how == "StopDosage":
                    self.client.call(PUMP, "StopDosage")
                elif how == "stop over the network":
                    self.assertEqual(self.http("POST", "/pump/stop")[0], 200)
                elif how == "controller falls silent":
                    # The stop line is never answered: the reply time-out ends it.
                    self.bench.sim_command("pump silent on")
                    self.assertEqual(self.http("POST", "/pump/stop")[0], 200)
                else:
                    self.bench.sim_command("pump drop")
                try:
                    status = self.ending("GenerateFlow", uuid_)
                finally:
                    if how == "controller falls silent":
                        self.bench.sim_command("pump silent off")
                    if how == "port hangs up":
                        self.bench.sim_command("pump restore")
                if error_name is None:
                    self.assertEqual(status, self.status.Value("finishedSuccessfully"))
                else:
                    self.assertEqual(status, self.status.Value("finishedWithError"))
                    error = self.expect_error("definedExecutionError", self.client.result, PUMP, "GenerateFlow", uuid_)
                    self.assertEqual(error.errorIdentifier, PUMP + "/DefinedExecutionError/" + error_name)
                self.assertTrue(wait_for(lambda: self.pump_state() == after, 20), self.pump_state())

    def test_a_hang_up_ends_the_dispense_as_lost_for_every_caller(self):
        uuid_ = self.start_moving("Dispense")
        self.bench.sim_command("pump drop")
        try:
            self.assertEqual(self.ending("Dispense", uuid_), self.status.Value("finishedWithError"))
            error = self.expect_error("definedExecutionError", self.client.result, PUMP, "Dispense", uuid_)
            self.assertEqual(error.errorIdentifier, PUMP + "/DefinedExecutionError/PumpConnectionLost")
            self.assertIn("hung up", error.message)
            # The program's own state says so, to the network interface too.
            self.assertEqual(self.pump_state(), "Lost")
            status = self.http("GET", "/status")[1]
            self.assertEqual((status["moving"], status["pump"]["state"]), (False, "lost"))
            error = self.expect_error("definedExecutionError", self.client.start, PUMP, "Dispense", Volume=1.0,
                                      FlowRate=600.0)
            self.assertEqual(error.errorIdentifier, PUMP + "/DefinedExecutionError/PumpNotConnected")
        finally:
            self.bench.sim_command("pump restore")
        # Back on its port, the controller has to be given its program again:
        # the next command is told so, not that the pump is busy.
        self.assertTrue(wait_for(lambda: self.pump_state() == "NotInitialised", 20), self.pump_state())
        error = self.expect_error("definedExecutionError", self.client.start, PUMP, "Dispense", Volume=1.0,
                                  FlowRate=600.0)
        self.assertEqual(error.errorIdentifier, PUMP + "/DefinedExecutionError/PumpNotInitialised")
        self.ready()
        uuid_, _ = self.client.start(PUMP, "Dispense", Volume=1.0, FlowRate=600.0)
        self.assertEqual(self.ending("Dispense", uuid_), self.status.Value("finishedSuccessfully"))

    def test_a_pause_over_sila_is_the_programs_own_pause(self):
        self.ready()
        # The first row waits a second: the pause comes before the second starts.
        method = HEADER + "Multi Valve|1|CW|1|false\r\nMulti Valve|2|CW|0|false\r\n"
        uuid_, _ = self.client.start(METHODS, "RunMethod", MethodText=method, Repetitions=1)
        steps = iter(self.client.intermediate(METHODS, "RunMethod", uuid_))
        self.assertEqual(self.client.plain(next(steps))["CurrentStep"]["Index"], 1)
        self.client.call(PAUSE, "Pause", CommandExecutionUUID=uuid_)
        status = self.http("GET", "/status")[1]["method"]
        self.assertEqual((status["mode"], status["paused"]), ("Active", True))
        self.client.call(PAUSE, "Resume", CommandExecutionUUID=uuid_)
        self.assertFalse(self.http("GET", "/status")[1]["method"]["paused"])
        self.assertEqual(list(self.client.info(METHODS, "RunMethod", uuid_))[-1].commandStatus,
                         self.status.Value("finishedSuccessfully"))
        record = self.client.result(METHODS, "RunMethod", uuid_).RecordFileName.value
        with open(os.path.join(self.bench.dir, "runs", record), newline="") as f:
            events = [line.split(",")[2] for line in f.read().splitlines() if line.count(",") > 2]
        self.assertLess(events.index("paused"), events.index("resumed"), events)
        # Paused, no row started: the second row's start comes after the resume.
        self.assertLess(events.index("resumed"), [i for i, e in enumerate(events) if e == "row started"][-1], events)
        self.assertTrue(wait_for(lambda: not self.http("GET", "/status")[1]["windows"]["method"]))

    def test_each_refusal_reaches_the_client_as_its_own_error(self):
        self.ready()
        # A method that waits for Event holds the Method window open.
        method = HEADER + "Multi Valve|3|CW|0|true\r\n"
        waiting = iter(self.client.subscribe(METHODS, "WaitingForEvent"))
        self.assertFalse(next(waiting).WaitingForEvent.value)
        uuid_, _ = self.client.start(METHODS, "RunMethod", MethodText=method, Repetitions=1)
        self.assertTrue(next(waiting).WaitingForEvent.value)
        try:
            for qualified, command, values, error_name, code in (
                    (PUMP, "Dispense", dict(Volume=1.0, FlowRate=600.0), "MethodWindowOpen", "method_window_open"),
                    (PUMP, "GenerateFlow", dict(FlowRate=600.0, Direction="Dispense"), "MethodWindowOpen",
                     "method_window_open"),
                    (METHODS, "RunMethod", dict(MethodText=method, Repetitions=1), "MethodLoaded", "method_loaded"),
                    (VALVE, "SwitchToPosition", dict(Position=2), "MethodWindowOpen", "method_window_open")):
                with self.subTest(command=command):
                    run = self.client.start if qualified in (PUMP, METHODS) else self.client.call
                    error = self.expect_error("definedExecutionError", run, qualified, command, **values)
                    self.assertEqual(error.errorIdentifier, qualified + "/DefinedExecutionError/" + error_name)
            # The same reason over the network, with its code in the body.
            status, answer = self.http("POST", "/pump/move", {"flow_ul_per_min": 600, "volume_ul": 1})
            self.assertEqual((status, answer["refusal"]), (409, "method_window_open"))
        finally:
            self.client.call(METHODS, "SignalEvent")
        self.assertEqual(list(self.client.info(METHODS, "RunMethod", uuid_))[-1].commandStatus,
                         self.status.Value("finishedSuccessfully"))
        self.assertTrue(wait_for(lambda: not self.http("GET", "/status")[1]["windows"]["method"]))


def lock_http(bench, method, path, body=None, lock=None):
    """The network interface of `bench` with the Lock-Identifier `lock`: (status, decoded JSON)."""
    request = urllib.request.Request(bench.base + path, data=json.dumps(body or {}).encode(), method=method)
    request.add_header("Content-Type", "application/json")
    if lock:
        request.add_header("Lock-Identifier", lock)
    try:
        with urllib.request.urlopen(request, timeout=20) as response:
            return response.status, json.loads(response.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"{}")


# Held by a process of its own, to be killed: LockServer with Timeout 0, then
# nothing but the open connection.
SILA_HOLDER = """
import sys
sys.path.insert(0, sys.argv[1])
import sila_client
client = sila_client.Client(sys.argv[2], open(sys.argv[3], "rb").read())
client.call("org.silastandard/core/LockController/v1", "LockServer", LockIdentifier="doomed", Timeout=0)
print("locked", flush=True)
sys.stdin.read()
"""


class OneLockForEveryCaller(SimulatedCase):
    """dosel-run serving SiLA 2 and HTTP at once: a lock taken on either binds
    both, no stop is held back by it, and one without a time-out ends once its
    holder has gone (the grace time set to 1 s here)."""

    GRACE_S = 1.0
    extra = ("--listen", "127.0.0.1:0")
    environment = {"DOSEL_REMOTE_LOCK_GRACE_S": str(GRACE_S)}

    def locked(self):
        return self.client.get(LOCK, "IsLocked")

    def stops(self):
        return self.bench.received("pump").count("SL=0")

    def test_under_a_sila_lock_an_http_move_is_refused_and_an_http_stop_goes_out(self):
        self.assertTrue(wait_for(lambda: lock_http(self.bench, "GET", "/status")[1]["pump"]["state"] == "ready"))
        self.client.call(LOCK, "LockServer", LockIdentifier="scheduler", Timeout=60)
        try:
            sent = self.bench.received("pump")
            status, body = lock_http(self.bench, "POST", "/pump/run", {"flow_ul_per_min": 100})
            self.assertEqual(status, 409)
            self.assertEqual((body["code"], body["refusal"]), ("locked", "locked"))
            self.assertEqual(body["holder"]["via"], "SiLA 2")
            self.assertEqual(body["holder"]["address"], "127.0.0.1")
            self.assertIn("locked by the SiLA 2 client at 127.0.0.1", body["error"])
            self.assertEqual(lock_http(self.bench, "POST", "/pump/run", {"flow_ul_per_min": 100}, lock="guess")[1]["code"],
                             "locked")
            self.assertEqual(lock_http(self.bench, "POST", "/valve", {"position": 3})[1]["code"], "locked")
            self.assertEqual(self.bench.received("pump"), sent)
            # Who holds it, not the identifier that opens it.
            status, lock = lock_http(self.bench, "GET", "/lock")
            self.assertEqual((status, lock["locked"], lock["holder"]["via"]), (200, True, "SiLA 2"))
            self.assertNotIn("scheduler", json.dumps(lock))
            # A stop goes out without the identifier, from either interface.
            stops = self.stops()
            self.assertEqual(lock_http(self.bench, "POST", "/pump/stop")[0], 200)
            self.assertTrue(wait_for(lambda: self.stops() > stops))
            # The lock's own identifier opens HTTP as it opens SiLA 2.
            self.assertEqual(lock_http(self.bench, "POST", "/pump/run", {"flow_ul_per_min": 100}, lock="scheduler")[0],
                             200)
            stops = self.stops()
            self.client.call(PUMP, "StopDosage")
            self.assertTrue(wait_for(lambda: self.stops() > stops))
        finally:
            self.client.call(LOCK, "UnlockServer", LockIdentifier="scheduler")
        self.assertEqual(lock_http(self.bench, "GET", "/lock"), (200, {"locked": False}))

    def test_an_http_lock_binds_sila_too(self):
        self.assertEqual(lock_http(self.bench, "POST", "/lock", {"identifier": "robot", "timeout_s": 60})[0], 200)
        try:
            status, body = lock_http(self.bench, "POST", "/lock", {"identifier": "other"})
            self.assertEqual((status, body["code"], body["holder"]["via"]), (409, "locked", "HTTP"))
            self.assertTrue(self.locked())
            error = self.expect_error("definedExecutionError", self.client.start, PUMP, "Dispense", Volume=1.0,
                                      FlowRate=600.0, metadata=sila_client.lock_metadata(self.client, "other"))
            self.assertEqual(error.errorIdentifier, LOCK + "/DefinedExecutionError/InvalidLockIdentifier")
            self.assertIn("the HTTP client at 127.0.0.1", error.message)
            # The call the lock turned away is in the trail as the SiLA 2 client's
            # (the trail's writer may put it there after the answer went).
            def refusals():
                with open(os.path.join(self.bench.dir, "audit-trail.log")) as f:
                    entries = [line.split("\t") for line in f.read().splitlines()]
                return [e for e in entries if len(e) > 6 and e[6] == "remote call under the lock"]
            self.assertTrue(wait_for(lambda: refusals(), 10), "the refused call is not in the trail")
            refused = refusals()[-1]
            self.assertEqual((refused[3], refused[5], refused[7]), ("SiLA 2", "127.0.0.1", "refused"))
            error = self.expect_error("definedExecutionError", self.client.call, LOCK, "LockServer",
                                      LockIdentifier="other", Timeout=0)
            self.assertEqual(error.errorIdentifier, LOCK + "/DefinedExecutionError/ServerAlreadyLocked")
            self.assertEqual(lock_http(self.bench, "POST", "/method/event")[1]["code"], "locked")
            self.assertEqual(lock_http(self.bench, "POST", "/unlock", {"identifier": "other"})[1]["code"], "locked")
        finally:
            self.assertEqual(lock_http(self.bench, "POST", "/unlock", {"identifier": "robot"})[0], 200)
        self.assertFalse(self.locked())
        self.assertEqual(lock_http(self.bench, "POST", "/unlock", {"identifier": "robot"})[1]["code"], "not_locked")

    def test_a_lock_without_a_time_out_ends_once_its_killed_holder_has_gone(self):
        # An HTTP holder's case is the network interface's test.
        examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
        certificate = os.path.join(self.bench.dir, "sila-certificate.pem")
        holder = subprocess.Popen([sys.executable, "-c", SILA_HOLDER, examples, self.bench.address, certificate],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline(), "locked\n")
            self.assertTrue(self.locked())
            # Connected, it keeps the lock past the grace time.
            self.assertFalse(wait_for(lambda: not self.locked(), 3 * self.GRACE_S))
            self.assertEqual(lock_http(self.bench, "GET", "/lock")[1]["holder"]["via"], "SiLA 2")
        finally:
            # Its connections can go from here on, not before.
            killed = time.monotonic()
            holder.kill()
            holder.wait()
            holder.stdout.close()
            holder.stdin.close()
        self.assertTrue(wait_for(lambda: not self.locked(), 20), "the lock outlived its holder")
        # Never before the grace time has passed since the holder went.
        self.assertGreaterEqual(time.monotonic() - killed, self.GRACE_S)


class NoPumpPort(unittest.TestCase):
    def test_the_pump_is_not_connected(self):
        server = Server(extra=["--sila-no-discovery"])
        try:
            client = server.client()
            self.assertEqual(client.plain(next(iter(client.subscribe(PUMP, "PumpState")))), "NotConnected")
            with self.assertRaises(SilaError) as caught:
                client.start(PUMP, "Dispense", Volume=1.0, FlowRate=100.0)
            self.assertEqual(caught.exception.error.errorIdentifier, PUMP + "/DefinedExecutionError/PumpNotConnected")
            client.close()
        finally:
            server.close()
            shutil.rmtree(server.dir, ignore_errors=True)


class StopSignalWithOpenCalls(unittest.TestCase):
    """SIGTERM while subscribers follow the pump and a flow runs: the
    server's shutdown cancels every open stream, and what those calls still
    have to do completes before the server's own thread ends."""
    ROUNDS = 5

    @staticmethod
    def read_to_its_end(stream):
        try:
            for _ in stream:
                pass
        except grpc.RpcError:
            pass  # the server's shutdown cancels it

    def test_dosel_run_ends_within_its_time_with_143_and_its_closing_line(self):
        for round_ in range(self.ROUNDS):
            with self.subTest(round=round_):
                bench = SimulatedDevices()
                client = bench.client()
                try:
                    self.assertTrue(wait_for(lambda: client.plain(next(iter(client.subscribe(PUMP, "PumpState"))))
                                             == "Ready", 20))
                    # Subscribers that read on and subscribers that read no more.
                    followed = [iter(client.subscribe(PUMP, "PumpState")) for _ in range(10)]
                    for stream in followed:
                        next(stream)
                    for stream in followed[:5]:
                        threading.Thread(target=self.read_to_its_end, args=(stream,), daemon=True).start()
                    uuid_, _ = client.start(PUMP, "GenerateFlow", FlowRate=600.0, Direction="Aspirate")
                    infos = iter(client.info(PUMP, "GenerateFlow", uuid_))
                    self.assertEqual(next(infos).commandStatus,
                                     client.framework["ExecutionInfo"].CommandStatus.Value("running"))
                    bench.process.terminate()
                    try:
                        code = bench.process.wait(20)
                    except subprocess.TimeoutExpired:
                        bench.process.kill()
                        bench.process.wait()
                        raise AssertionError("dosel-run did not end within 20 s of SIGTERM")
                    rest = bench.process.stderr.read()
                    self.assertEqual(code, 143, rest)
                    self.assertRegex(rest.splitlines()[-1], r"^dosel-run: closed; ", rest)
                finally:
                    client.close()
                    if bench.process.poll() is None:
                        bench.process.kill()
                        bench.process.wait()
                    bench.process.stderr.close()
                    bench.sim.stdin.write("quit\n")
                    bench.sim.stdin.flush()
                    bench.sim.wait(10)
                    shutil.rmtree(bench.dir, ignore_errors=True)


class StopSignalMidLook(unittest.TestCase):
    """SIGTERM that meets the server's device watch in the middle of a look
    (after the pass that woke it, before the look has read its wake count):
    the program's own hook sends it there and holds the look until the stop
    asks the watch to end. The watch sees the stop and the program ends."""

    def test_dosel_run_ends_with_143_and_its_closing_line(self):
        server = Server(environment={"DOSEL_SILA_STOP_MID_LOOK": "1"})
        try:
            try:
                # Only a guard: the exit is the event waited for.
                code = server.process.wait(60)
            except subprocess.TimeoutExpired:
                raise AssertionError("dosel-run did not end within 60 s of a SIGTERM that met the watch mid-look")
            rest = server.process.stderr.read()
            self.assertEqual(code, 143, rest)
            self.assertRegex(rest.splitlines()[-1], r"^dosel-run: closed; ", rest)
        finally:
            if server.process.poll() is None:
                server.process.kill()
                server.process.wait()
            server.process.stderr.close()
            shutil.rmtree(server.dir, ignore_errors=True)


class TheProgramServes(unittest.TestCase):
    """dosel itself, from its module, and the setup.txt line that names the address."""

    def test_the_program_serves_sila_from_its_module(self):
        server = Server(program=DOSEL, extra=["--sila-no-discovery"])
        try:
            client = server.client()
            self.assertEqual(client.get(SILA_SERVICE, "ServerName"), "DOSEL")
            client.call(LOCK, "LockServer", LockIdentifier="scheduler", Timeout=0)
            self.assertTrue(client.get(LOCK, "IsLocked"))
            client.close()
        finally:
            server.close()
            shutil.rmtree(server.dir, ignore_errors=True)

    def test_a_sila_listen_line_serves_and_is_kept(self):
        directory = tempfile.mkdtemp(prefix="dosel-sila-")
        with open(os.path.join(directory, "setup.txt"), "w", newline="") as f:
            f.write("com_pump=-1\r\ncom_valve=-1\r\nsila_listen=127.0.0.1:0\r\n")
        server = Server(directory, program=DOSEL, listen=(), extra=["--sila-no-discovery"])
        try:
            client = server.client()
            self.assertTrue(client.get(SILA_SERVICE, "ServerUUID"))
            client.close()
        finally:
            server.close()
        with open(os.path.join(directory, "setup.txt"), newline="") as f:
            self.assertIn("sila_listen=127.0.0.1:0\r\n", f.read())
        shutil.rmtree(directory, ignore_errors=True)

if __name__ == "__main__":
    DOSEL_RUN, DOSEL_SIM = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    if rest and os.path.isfile(rest[0]):
        DOSEL = rest.pop(0)
        rest = rest or ["TheProgramServes"]
    elif not any(not a.startswith("-") for a in rest):
        # Without the program its tests have nothing to start.
        rest += [name for name, value in list(globals().items()) if isinstance(value, type) and
                 issubclass(value, unittest.TestCase) and value not in (TheProgramServes, SimulatedCase)]
    unittest.main(argv=[sys.argv[0]] + rest)
