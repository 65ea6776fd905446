#!/usr/bin/env python3
"""The generator of the SiLA 2 wire on the cases of the mapping: each feature
definition below and the messages and methods it must give; definitions it
must refuse; and every .proto it makes for the served features compiles.

Usage: fdl_to_proto_test.py GENERATOR FEATURE_DIR FRAMEWORK_PROTO
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GENERATOR = FEATURES = FRAMEWORK = None
FW = "sila2.org.silastandard"


def feature(body, category="tests", version="1.0"):
    return ('<Feature xmlns="http://www.sila-standard.org" SiLA2Version="1.0" FeatureVersion="%s" '
            'Originator="org.example" Category="%s"><Identifier>Probe</Identifier><DisplayName>Probe</DisplayName>'
            '<Description>d</Description>%s</Feature>' % (version, category, body))


def command(name, observable, items):
    return ("<Command><Identifier>%s</Identifier><DisplayName>x</DisplayName><Description>x</Description>"
            "<Observable>%s</Observable>%s</Command>" % (name, observable, items))


def item(kind, name, data_type):
    return ("<%s><Identifier>%s</Identifier><DisplayName>x</DisplayName><Description>x</Description>"
            "<DataType>%s</DataType></%s>" % (kind, name, data_type, kind))


def prop(name, observable, data_type):
    return ("<Property><Identifier>%s</Identifier><DisplayName>x</DisplayName><Description>x</Description>"
            "<Observable>%s</Observable><DataType>%s</DataType></Property>" % (name, observable, data_type))


BASIC_REAL = "<Basic>Real</Basic>"
CONSTRAINED = ("<Constrained><DataType><Basic>Integer</Basic></DataType><Constraints><MinimalInclusive>1"
               "</MinimalInclusive></Constraints></Constrained>")
LIST_OF_STRINGS = "<List><DataType><Basic>String</Basic></DataType></List>"
STRUCTURE = ("<Structure><Element><Identifier>Index</Identifier><DisplayName>x</DisplayName><Description>x"
             "</Description><DataType><Basic>Integer</Basic></DataType></Element><Element><Identifier>Inner"
             "</Identifier><DisplayName>x</DisplayName><Description>x</Description><DataType><Structure><Element>"
             "<Identifier>Text</Identifier><DisplayName>x</DisplayName><Description>x</Description><DataType>"
             "<Basic>String</Basic></DataType></Element></Structure></DataType></Element></Structure>")

# (case, definition, lines the .proto must hold)
CASES = [
    ("package and service", feature("", category="dispensing", version="2.3"),
     ["package sila2.org.example.dispensing.probe.v2;", "service Probe {", 'import "SiLAFramework.proto";']),
    ("unobservable command with a basic parameter and no response",
     feature(command("Move", "No", item("Parameter", "Volume", BASIC_REAL))),
     ["rpc Move (Move_Parameters) returns (Move_Responses) {}",
      "message Move_Parameters {\n  %s.Real Volume = 1;\n}" % FW, "message Move_Responses {\n}"]),
    ("fields numbered in their order, constraints leave the wire alone",
     feature(command("Set", "No", item("Parameter", "A", BASIC_REAL) + item("Parameter", "B", CONSTRAINED))),
     ["message Set_Parameters {\n  %s.Real A = 1;\n  %s.Integer B = 2;\n}" % (FW, FW)]),
    ("a list is a repeated field", feature(command("Names", "No", item("Response", "Names", LIST_OF_STRINGS))),
     ["repeated %s.String Names = 1;" % FW]),
    ("a structure is a message of its own inside, nested again for an inner one",
     feature(command("Step", "No", item("Response", "Current", STRUCTURE))),
     ["  message Current_Struct {\n    message Inner_Struct {\n      %s.String Text = 1;\n    }\n"
      "    %s.Integer Index = 1;\n    Inner_Struct Inner = 2;\n  }\n  Current_Struct Current = 1;" % (FW, FW)]),
    ("a list of structures", feature(command("Rows", "No", item("Response", "Rows",
                                                                  "<List><DataType>%s</DataType></List>" % STRUCTURE))),
     ["repeated Rows_Struct Rows = 1;"]),
    ("a data type definition is wrapped, and used by its name",
     feature(command("Cancel", "No", item("Parameter", "Id", "<DataTypeIdentifier>UUID</DataTypeIdentifier>")) +
             item("DataTypeDefinition", "UUID", "<Basic>String</Basic>")),
     ["message DataType_UUID {\n  %s.String UUID = 1;\n}" % FW, "  DataType_UUID Id = 1;"]),
    ("observable command with intermediate responses",
     feature(command("Run", "Yes", item("Parameter", "Flow", BASIC_REAL) + item("Response", "Done", BASIC_REAL) +
                     item("IntermediateResponse", "Dosed", BASIC_REAL))),
     ["rpc Run (Run_Parameters) returns (%s.CommandConfirmation) {}" % FW,
      "rpc Run_Info (%s.CommandExecutionUUID) returns (stream %s.ExecutionInfo) {}" % (FW, FW),
      "rpc Run_Intermediate (%s.CommandExecutionUUID) returns (stream Run_IntermediateResponses) {}" % FW,
      "rpc Run_Result (%s.CommandExecutionUUID) returns (Run_Responses) {}" % FW,
      "message Run_IntermediateResponses {\n  %s.Real Dosed = 1;\n}" % FW]),
    ("observable command without intermediate responses has no Intermediate call",
     feature(command("Init", "Yes", "")), ["rpc Init_Result (%s.CommandExecutionUUID) returns (Init_Responses) {}" % FW]),
    ("properties", feature(prop("Flow", "No", BASIC_REAL) + prop("State", "Yes", "<Basic>String</Basic>")),
     ["rpc Get_Flow (Get_Flow_Parameters) returns (Get_Flow_Responses) {}",
      "rpc Subscribe_State (Subscribe_State_Parameters) returns (stream Subscribe_State_Responses) {}",
      "message Get_Flow_Responses {\n  %s.Real Flow = 1;\n}" % FW,
      "message Subscribe_State_Responses {\n  %s.String State = 1;\n}" % FW]),
    ("metadata", feature("<Metadata><Identifier>Key</Identifier><DisplayName>x</DisplayName><Description>x"
                         "</Description><DataType><Basic>String</Basic></DataType></Metadata>"),
     ["message Metadata_Key {\n  %s.String Key = 1;\n}" % FW,
      "rpc Get_FCPAffectedByMetadata_Key (Get_FCPAffectedByMetadata_Key_Parameters) returns "
      "(Get_FCPAffectedByMetadata_Key_Responses) {}",
      "message Get_FCPAffectedByMetadata_Key_Responses {\n  repeated %s.String AffectedCalls = 1;\n}" % FW]),
]

REFUSED = [
    ("a list of lists", feature(command("X", "No", item("Parameter", "L",
                                                         "<List><DataType>%s</DataType></List>" % LIST_OF_STRINGS)))),
    ("an unknown basic type", feature(command("X", "No", item("Parameter", "P", "<Basic>Float</Basic>")))),
    ("an identifier in lower case", feature(command("move", "No", ""))),
    ("intermediate responses of an unobservable command",
     feature(command("X", "No", item("IntermediateResponse", "I", BASIC_REAL)))),
    ("a version that is not MAJOR.MINOR", feature("", version="1")),
    ("another namespace", feature("").replace("http://www.sila-standard.org", "urn:other")),
    ("no XML", "<Feature"),
]


def load_generator():
    spec = importlib.util.spec_from_file_location("fdl_to_proto", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Mapping(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.generator = load_generator()
        cls.work = tempfile.mkdtemp(prefix="dosel-fdl-")
        shutil.copy(FRAMEWORK, cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def compiles(self, proto_text, name="Probe.proto"):
        with open(os.path.join(self.work, name), "w") as f:
            f.write(proto_text)
        done = subprocess.run(["protoc", "--proto_path", self.work, "--descriptor_set_out", os.devnull, name],
                              cwd=self.work, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr + proto_text)

    def test_the_cases_of_the_mapping(self):
        for case, definition, lines in CASES:
            with self.subTest(case=case):
                proto = self.generator.to_proto(definition)
                for line in lines:
                    self.assertIn(line, proto)
                self.compiles(proto)

    def test_definitions_outside_the_language_are_refused(self):
        for case, definition in REFUSED:
            with self.subTest(case=case):
                with self.assertRaises(self.generator.FdlError):
                    self.generator.to_proto(definition)

    def test_every_served_feature_makes_a_proto_that_compiles(self):
        out = os.path.join(self.work, "served")
        os.mkdir(out)
        shutil.copy(FRAMEWORK, out)
        files = sorted(os.path.join(FEATURES, f) for f in os.listdir(FEATURES) if f.endswith(".sila.xml"))
        embed = os.path.join(out, "embedded.cpp")
        self.assertEqual(self.generator.main(["--proto-dir", out, "--embed", embed] + files), 0)
        protos = sorted(f for f in os.listdir(out) if f.endswith(".proto") and f != "SiLAFramework.proto")
        self.assertEqual(len(protos), len(files))
        done = subprocess.run(["protoc", "--proto_path", out, "--descriptor_set_out", os.devnull] + protos,
                              cwd=out, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(embed, encoding="utf-8") as f:
            embedded = f.read()
        for path in files:
            with open(path, encoding="utf-8") as f:
                self.assertIn(f.read(), embedded)


if __name__ == "__main__":
    GENERATOR, FEATURES, FRAMEWORK = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
