#!/usr/bin/env python3
"""Turns SiLA 2 feature definitions (FDL, XML) into the .proto files of their
wire, by the standard's mapping, and embeds the definitions in one C++ source,
so what GetFeatureDefinition serves and what the server speaks come from the
same file.

    fdl_to_proto.py --proto-dir DIR [--embed FILE.cpp] FEATURE.sila.xml...

Only the Python standard library: it runs at build time.
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.sila-standard.org}"
FRAMEWORK = "sila2.org.silastandard"
BASIC_TYPES = ("String", "Integer", "Real", "Boolean", "Binary", "Date", "Time", "Timestamp", "Any")
IDENTIFIER = re.compile(r"[A-Z][A-Za-z0-9]{0,254}\Z")


class FdlError(Exception):
    pass


def child(element, name, required=True):
    found = element.find(NS + name)
    if found is None and required:
        raise FdlError(f"<{local(element)}> has no <{name}>")
    return found


def children(element, name):
    return element.findall(NS + name)


def local(element):
    return element.tag[len(NS):] if element.tag.startswith(NS) else element.tag


def identifier(element):
    text = (child(element, "Identifier").text or "").strip()
    if not IDENTIFIER.match(text):
        raise FdlError(f"not an identifier: {text!r}")
    return text


def observable(element):
    text = (child(element, "Observable").text or "").strip()
    if text not in ("Yes", "No"):
        raise FdlError(f"<Observable> of {identifier(element)} is {text!r}")
    return text == "Yes"


class Message:
    """One message: its fields and the structures declared inside it."""

    def __init__(self, name):
        self.name = name
        self.fields = []  # (type, name)
        self.nested = []  # Message

    def add(self, data_type, name):
        self.fields.append((field_type(data_type, name, self), name))

    def lines(self, indent=""):
        out = [f"{indent}message {self.name} {{"]
        for nested in self.nested:
            out += nested.lines(indent + "  ")
        for number, (type_name, name) in enumerate(self.fields, start=1):
            out.append(f"{indent}  {type_name} {name} = {number};")
        out.append(f"{indent}}}")
        return out


def field_type(data_type, name, owner, in_list=False):
    """The proto type of a field of `data_type` named `name` in `owner`; a
    structure becomes the message <name>_Struct declared inside `owner`."""
    kinds = list(data_type)
    if len(kinds) != 1:
        raise FdlError(f"<DataType> of {name} must hold exactly one type")
    kind = kinds[0]
    what = local(kind)
    if what == "Basic":
        basic = (kind.text or "").strip()
        if basic not in BASIC_TYPES:
            raise FdlError(f"unknown basic type {basic!r} of {name}")
        return f"{FRAMEWORK}.{basic}"
    if what == "DataTypeIdentifier":
        referenced = (kind.text or "").strip()
        if not IDENTIFIER.match(referenced):
            raise FdlError(f"not a data type identifier: {referenced!r}")
        return f"DataType_{referenced}"
    if what == "Constrained":
        # Constraints narrow the values, not the wire.
        return field_type(child(kind, "DataType"), name, owner, in_list)
    if what == "List":
        if in_list:
            raise FdlError(f"a list of lists in {name}")
        return "repeated " + field_type(child(kind, "DataType"), name, owner, True)
    if what == "Structure":
        struct = Message(f"{name}_Struct")
        elements = children(kind, "Element")
        if not elements:
            raise FdlError(f"structure {name} without elements")
        for element in elements:
            struct.add(child(element, "DataType"), identifier(element))
        owner.nested.append(struct)
        return struct.name
    raise FdlError(f"unknown data type <{what}> of {name}")


def feature_version_major(feature):
    version = feature.get("FeatureVersion", "")
    match = re.fullmatch(r"(\d+)\.(\d+)", version)
    if not match:
        raise FdlError(f"FeatureVersion {version!r} is not MAJOR.MINOR")
    return int(match.group(1))


def qualified_identifier(feature):
    return "/".join([feature.get("Originator"), feature.get("Category", "none"), identifier(feature),
                     f"v{feature_version_major(feature)}"])


def parse(text):
    try:
        feature = ET.fromstring(text)
    except ET.ParseError as error:
        raise FdlError(f"not XML: {error}") from error
    if feature.tag != NS + "Feature":
        raise FdlError("the root is not a <Feature> of the SiLA namespace")
    for attribute in ("SiLA2Version", "FeatureVersion", "Originator"):
        if not feature.get(attribute):
            raise FdlError(f"<Feature> has no {attribute}")
    return feature


def to_proto(text):
    """The .proto text of one feature definition."""
    feature = parse(text)
    name = identifier(feature)
    package = ".".join(["sila2", feature.get("Originator"), feature.get("Category", "none"), name.lower(),
                        f"v{feature_version_major(feature)}"])
    rpcs = []
    messages = []
    confirmation = f"{FRAMEWORK}.CommandConfirmation"
    execution_uuid = f"{FRAMEWORK}.CommandExecutionUUID"

    def message(message_name, items=()):
        made = Message(message_name)
        for data_type, field_name in items:
            made.add(data_type, field_name)
        messages.append(made)

    def fields(element, kind):
        return [(child(item, "DataType"), identifier(item)) for item in children(element, kind)]

    for definition in children(feature, "DataTypeDefinition"):
        definition_name = identifier(definition)
        message(f"DataType_{definition_name}", [(child(definition, "DataType"), definition_name)])

    for command in children(feature, "Command"):
        cmd = identifier(command)
        message(f"{cmd}_Parameters", fields(command, "Parameter"))
        message(f"{cmd}_Responses", fields(command, "Response"))
        intermediate = fields(command, "IntermediateResponse")
        if not observable(command):
            if intermediate:
                raise FdlError(f"unobservable command {cmd} with intermediate responses")
            rpcs.append(f"rpc {cmd} ({cmd}_Parameters) returns ({cmd}_Responses) {{}}")
            continue
        rpcs.append(f"rpc {cmd} ({cmd}_Parameters) returns ({confirmation}) {{}}")
        rpcs.append(f"rpc {cmd}_Info ({execution_uuid}) returns (stream {FRAMEWORK}.ExecutionInfo) {{}}")
        if intermediate:
            message(f"{cmd}_IntermediateResponses", intermediate)
            rpcs.append(f"rpc {cmd}_Intermediate ({execution_uuid}) returns (stream {cmd}_IntermediateResponses) {{}}")
        rpcs.append(f"rpc {cmd}_Result ({execution_uuid}) returns ({cmd}_Responses) {{}}")

    for prop in children(feature, "Property"):
        prop_name = identifier(prop)
        verb = "Subscribe" if observable(prop) else "Get"
        stream = "stream " if verb == "Subscribe" else ""
        message(f"{verb}_{prop_name}_Parameters")
        message(f"{verb}_{prop_name}_Responses", [(child(prop, "DataType"), prop_name)])
        rpcs.append(f"rpc {verb}_{prop_name} ({verb}_{prop_name}_Parameters) "
                    f"returns ({stream}{verb}_{prop_name}_Responses) {{}}")

    for metadata in children(feature, "Metadata"):
        meta = identifier(metadata)
        message(f"Metadata_{meta}", [(child(metadata, "DataType"), meta)])
        affected = f"Get_FCPAffectedByMetadata_{meta}"
        messages.append(Message(f"{affected}_Parameters"))
        responses = Message(f"{affected}_Responses")
        responses.fields.append((f"repeated {FRAMEWORK}.String", "AffectedCalls"))
        messages.append(responses)
        rpcs.append(f"rpc {affected} ({affected}_Parameters) returns ({affected}_Responses) {{}}")

    out = ['syntax = "proto3";', "", 'import "SiLAFramework.proto";', "", f"package {package};", "",
           f"service {name} {{"]
    out += [f"  {rpc}" for rpc in rpcs]
    out.append("}")
    for made in messages:
        out.append("")
        out += made.lines()
    return "\n".join(out) + "\n"


def cpp_embedding(definitions):
    """A C++ source holding every definition as served, by its fully qualified
    identifier and the name of its .proto."""
    out = ["// Made by sila/fdl_to_proto.py from the feature definitions: do not edit.",
           '#include "sila/feature_definitions.h"', "", "namespace sila {", "",
           "namespace {", "", "constexpr FeatureDefinition table[] = {"]
    for qualified, proto_name, text in definitions:
        delimiter = "fdl"
        while f"){delimiter}\"" in text:
            delimiter += "_"
        out.append(f'    {{"{qualified}", "{proto_name}", R"{delimiter}({text}){delimiter}"}},')
    out += ["};", "", "} // namespace", "", "std::span<const FeatureDefinition> featureDefinitions() { return table; }", "",
            "} // namespace sila", ""]
    return "\n".join(out)


def write_if_changed(path, text):
    # Unchanged outputs keep their time, so nothing downstream is rebuilt.
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--proto-dir", required=True)
    parser.add_argument("--embed")
    parser.add_argument("features", nargs="+")
    options = parser.parse_args(argv)
    definitions = []
    for path in options.features:
        with open(path, encoding="utf-8") as source:
            text = source.read()
        try:
            proto = to_proto(text)
            feature = parse(text)
        except FdlError as error:
            print(f"{path}: {error}", file=sys.stderr)
            return 1
        proto_name = identifier(feature) + ".proto"
        write_if_changed(os.path.join(options.proto_dir, proto_name), proto)
        definitions.append((qualified_identifier(feature), proto_name, text))
    if options.embed:
        write_if_changed(options.embed, cpp_embedding(definitions))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
