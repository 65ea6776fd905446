"""A small SiLA 2 client on Debian's python3-grpcio and python3-protobuf (run
with /usr/bin/python3, which sees them):
it knows the framework's messages and the mapping from a feature definition to
the wire, and builds every feature's messages from the definition the server
serves, so it shares no generated code with the server.
"""
import base64
import re
import xml.etree.ElementTree as ET

import grpc
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

NS = "{http://www.sila-standard.org}"
FW = "sila2.org.silastandard"
F = descriptor_pb2.FieldDescriptorProto
SILA_SERVICE = "org.silastandard/core/SiLAService/v1"
LOCK_HEADER = "sila-org.silastandard-core-lockcontroller-v1-metadata-lockidentifier-bin"
AUTHENTICATION = "org.silastandard/core/AuthenticationService/v1"
AUTHORIZATION = "org.silastandard/core/AuthorizationService/v1"
TOKEN_HEADER = "sila-org.silastandard-core-authorizationservice-v1-metadata-accesstoken-bin"
# The features whose calls never carry the access token.
OPEN_FEATURES = {SILA_SERVICE.lower(), AUTHENTICATION.lower(), AUTHORIZATION.lower()}

# The framework: message name -> fields (name, number, type, message type or None, repeated, oneof index).
_SCALARS = {"string": F.TYPE_STRING, "int64": F.TYPE_INT64, "double": F.TYPE_DOUBLE, "bool": F.TYPE_BOOL,
            "bytes": F.TYPE_BYTES, "uint32": F.TYPE_UINT32, "int32": F.TYPE_INT32}
FRAMEWORK = {
    "String": [("value", 1, "string")],
    "Integer": [("value", 1, "int64")],
    "Real": [("value", 1, "double")],
    "Boolean": [("value", 1, "bool")],
    "Binary": [("value", 1, "bytes", 0), ("binaryTransferUUID", 2, "string", 0)],
    "Timezone": [("hours", 1, "int32"), ("minutes", 2, "uint32")],
    "Date": [("day", 1, "uint32"), ("month", 2, "uint32"), ("year", 3, "uint32"), ("timezone", 4, ".Timezone")],
    "Time": [("second", 1, "uint32"), ("minute", 2, "uint32"), ("hour", 3, "uint32"), ("timezone", 4, ".Timezone"),
             ("millisecond", 5, "uint32")],
    "Timestamp": [("second", 1, "uint32"), ("minute", 2, "uint32"), ("hour", 3, "uint32"), ("day", 4, "uint32"),
                  ("month", 5, "uint32"), ("year", 6, "uint32"), ("timezone", 7, ".Timezone"),
                  ("millisecond", 8, "uint32")],
    "Any": [("type", 1, "string"), ("payload", 2, "bytes")],
    "Duration": [("seconds", 1, "int64"), ("nanos", 2, "int32")],
    "CommandExecutionUUID": [("value", 1, "string")],
    "CommandConfirmation": [("commandExecutionUUID", 1, ".CommandExecutionUUID"),
                            ("lifetimeOfExecution", 2, ".Duration")],
    "ExecutionInfo": [("commandStatus", 1, "enum:CommandStatus"), ("progressInfo", 2, ".Real"),
                      ("estimatedRemainingTime", 3, ".Duration"), ("updatedLifetimeOfExecution", 4, ".Duration")],
    "SiLAError": [("validationError", 1, ".ValidationError", 0), ("definedExecutionError", 2, ".DefinedExecutionError", 0),
                  ("undefinedExecutionError", 3, ".UndefinedExecutionError", 0),
                  ("frameworkError", 4, ".FrameworkError", 0)],
    "ValidationError": [("parameter", 1, "string"), ("message", 2, "string")],
    "DefinedExecutionError": [("errorIdentifier", 1, "string"), ("message", 2, "string")],
    "UndefinedExecutionError": [("message", 1, "string")],
    "FrameworkError": [("errorType", 1, "enum:ErrorType"), ("message", 2, "string")],
}
ENUMS = {"ExecutionInfo": ("CommandStatus", ["waiting", "running", "finishedSuccessfully", "finishedWithError"]),
         "FrameworkError": ("ErrorType", ["COMMAND_EXECUTION_NOT_ACCEPTED", "INVALID_COMMAND_EXECUTION_UUID",
                                          "COMMAND_EXECUTION_NOT_FINISHED", "INVALID_METADATA",
                                          "NO_METADATA_ALLOWED"])}
ONEOFS = {"Binary": "union", "SiLAError": "error"}


def _framework_file():
    file = descriptor_pb2.FileDescriptorProto(name="client/SiLAFramework.proto", package=FW, syntax="proto3")
    for name, fields in FRAMEWORK.items():
        message = file.message_type.add(name=name)
        if name in ENUMS:
            enum_name, values = ENUMS[name]
            enum = message.enum_type.add(name=enum_name)
            for number, value in enumerate(values):
                enum.value.add(name=value, number=number)
        if name in ONEOFS:
            message.oneof_decl.add(name=ONEOFS[name])
        for field in fields:
            field_name, number, kind = field[:3]
            made = message.field.add(name=field_name, number=number, label=F.LABEL_OPTIONAL)
            if kind.startswith("enum:"):
                made.type = F.TYPE_ENUM
                made.type_name = "." + FW + "." + name + "." + kind[5:]
            elif kind.startswith("."):
                made.type = F.TYPE_MESSAGE
                made.type_name = "." + FW + kind
            else:
                made.type = _SCALARS[kind]
            if len(field) > 3:
                made.oneof_index = field[3]
    return file


class Feature:
    """One feature's definition and the classes of its messages."""

    def __init__(self, fdl, pool, factory):
        self.fdl = fdl
        self.root = ET.fromstring(fdl)
        self.identifier = self.root.find(NS + "Identifier").text.strip()
        major = self.root.get("FeatureVersion").split(".")[0]
        category = self.root.get("Category", "none")
        self.qualified = "%s/%s/%s/v%s" % (self.root.get("Originator"), category, self.identifier, major)
        self.package = "sila2.%s.%s.%s.v%s" % (self.root.get("Originator"), category, self.identifier.lower(), major)
        self.service = "%s.%s" % (self.package, self.identifier)
        self.commands = {}    # identifier -> observable
        self.properties = {}  # identifier -> observable
        self.intermediate = set()
        file = descriptor_pb2.FileDescriptorProto(name="client/%s.proto" % self.qualified, package=self.package,
                                                  syntax="proto3", dependency=["client/SiLAFramework.proto"])
        self._mapping(file)
        pool.Add(file)
        self._factory = factory
        self._pool = pool

    # ---- the mapping from the definition to the wire ----

    def _type(self, data_type, name, message, path, field):
        """Sets the type of `field` of `message` (full name `path`); a structure
        becomes the message <name>_Struct declared inside it."""
        kind = list(data_type)[0]
        what = kind.tag[len(NS):]
        if what == "Basic":
            field.type, field.type_name = F.TYPE_MESSAGE, ".%s.%s" % (FW, kind.text.strip())
        elif what == "DataTypeIdentifier":
            field.type, field.type_name = F.TYPE_MESSAGE, ".%s.DataType_%s" % (self.package, kind.text.strip())
        elif what == "Constrained":
            self._type(kind.find(NS + "DataType"), name, message, path, field)
        elif what == "List":
            field.label = F.LABEL_REPEATED
            self._type(kind.find(NS + "DataType"), name, message, path, field)
        elif what == "Structure":
            struct = message.nested_type.add(name=name + "_Struct")
            struct_path = path + "." + struct.name
            for number, element in enumerate(kind.findall(NS + "Element"), start=1):
                self._field(struct, struct_path, element.find(NS + "Identifier").text.strip(), number,
                            element.find(NS + "DataType"))
            field.type, field.type_name = F.TYPE_MESSAGE, struct_path
        else:
            raise ValueError("unknown data type " + what)

    def _field(self, message, path, name, number, data_type):
        field = message.field.add(name=name, number=number, label=F.LABEL_OPTIONAL)
        self._type(data_type, name, message, path, field)

    def _message(self, file, name, items=()):
        message = file.message_type.add(name=name)
        for number, (item_name, data_type) in enumerate(items, start=1):
            self._field(message, ".%s.%s" % (self.package, name), item_name, number, data_type)
        return message

    def _items(self, element, tag):
        return [(item.find(NS + "Identifier").text.strip(), item.find(NS + "DataType"))
                for item in element.findall(NS + tag)]

    def _mapping(self, file):
        for definition in self.root.findall(NS + "DataTypeDefinition"):
            name = definition.find(NS + "Identifier").text.strip()
            self._message(file, "DataType_" + name, [(name, definition.find(NS + "DataType"))])
        for command in self.root.findall(NS + "Command"):
            name = command.find(NS + "Identifier").text.strip()
            self.commands[name] = command.find(NS + "Observable").text.strip() == "Yes"
            self._message(file, name + "_Parameters", self._items(command, "Parameter"))
            self._message(file, name + "_Responses", self._items(command, "Response"))
            if command.findall(NS + "IntermediateResponse"):
                self.intermediate.add(name)
                self._message(file, name + "_IntermediateResponses", self._items(command, "IntermediateResponse"))
        for prop in self.root.findall(NS + "Property"):
            name = prop.find(NS + "Identifier").text.strip()
            observable = prop.find(NS + "Observable").text.strip() == "Yes"
            self.properties[name] = observable
            verb = "Subscribe" if observable else "Get"
            self._message(file, "%s_%s_Parameters" % (verb, name))
            self._message(file, "%s_%s_Responses" % (verb, name), [(name, prop.find(NS + "DataType"))])
        for metadata in self.root.findall(NS + "Metadata"):
            name = metadata.find(NS + "Identifier").text.strip()
            self._message(file, "Metadata_" + name, [(name, metadata.find(NS + "DataType"))])
            self._message(file, "Get_FCPAffectedByMetadata_%s_Parameters" % name)
            responses = file.message_type.add(name="Get_FCPAffectedByMetadata_%s_Responses" % name)
            responses.field.add(name="AffectedCalls", number=1, label=F.LABEL_REPEATED, type=F.TYPE_MESSAGE,
                                type_name=".%s.String" % FW)

    def message(self, name):
        return self._factory.GetPrototype(self._pool.FindMessageTypeByName(self.package + "." + name))


class SilaError(Exception):
    """A call ended with a SiLA error: `kind` is validationError, definedExecutionError,
    undefinedExecutionError or frameworkError; `error` the decoded message."""

    def __init__(self, kind, error, code):
        # The texts as text: printed whole, a message would show "µl" as "\302\265l".
        said = [error.parameter if kind == "validationError" else getattr(error, "errorIdentifier", ""), error.message]
        super().__init__("%s: %s" % (kind, ": ".join(part for part in said if part)))
        self.kind, self.error, self.code = kind, error, code


class Client:
    def __init__(self, address, root_certificate=None, user=None, password=None):
        """TLS trusting `root_certificate` (PEM bytes) and naming the server SiLA2; without it, no TLS.
        With `user`, logs in (AuthenticationService) and carries the token on every call that needs it."""
        self.token = None
        if root_certificate is None:
            self.channel = grpc.insecure_channel(address)
        else:
            credentials = grpc.ssl_channel_credentials(root_certificates=root_certificate)
            self.channel = grpc.secure_channel(address, credentials,
                                               options=[("grpc.ssl_target_name_override", "SiLA2")])
        self.pool = descriptor_pool.DescriptorPool()
        self.pool.Add(_framework_file())
        self.factory = message_factory.MessageFactory(self.pool)
        self.features = {}
        self.framework = {name: self.factory.GetPrototype(self.pool.FindMessageTypeByName(FW + "." + name))
                          for name in FRAMEWORK}
        # SiLAService is read with what the client knows of it, then itself from its own definition.
        bootstrap = Feature(SILA_SERVICE_SHAPE, self.pool, self.factory)
        self.features[SILA_SERVICE.lower()] = bootstrap
        served = self.unary(bootstrap, "GetFeatureDefinition", FeatureIdentifier=SILA_SERVICE).FeatureDefinition.value
        self.served = {SILA_SERVICE: served}
        if user is not None:
            self.login(user, password)

    def login(self, user, password, features=None):
        """An access token for `features` (default: every feature that asks for one); its lifetime in s."""
        if features is None:
            features = [f for f in self.get(SILA_SERVICE, "ImplementedFeatures") if f.lower() not in OPEN_FEATURES]
        answer = self.call(AUTHENTICATION, "Login", UserIdentification=user, Password=password,
                           RequestedServer=self.get(SILA_SERVICE, "ServerUUID"), RequestedFeatures=features)
        self.token = answer.AccessToken.value
        return answer.TokenLifetime.value

    def logout(self):
        """Ends the token; the calls after it carry none."""
        token, self.token = self.token, None
        self.call(AUTHENTICATION, "Logout", AccessToken=token)

    def token_metadata(self, token):
        """The metadata that carries an access token, its message made from AuthorizationService's definition."""
        message = self.load(AUTHORIZATION).message("Metadata_AccessToken")()
        message.AccessToken.value = token
        return [(TOKEN_HEADER, message.SerializeToString())]

    def _metadata(self, feature, metadata):
        if self.token is None or feature.qualified.lower() in OPEN_FEATURES:
            return metadata
        return list(metadata or []) + self.token_metadata(self.token)

    def close(self):
        self.channel.close()

    def load(self, qualified):
        """The feature, its messages made from the definition the server serves."""
        key = qualified.lower()
        if key not in self.features or self.features[key].fdl is SILA_SERVICE_SHAPE:
            if qualified not in self.served:
                self.served[qualified] = self.call(SILA_SERVICE, "GetFeatureDefinition",
                                                   FeatureIdentifier=qualified).FeatureDefinition.value
            fresh_pool = descriptor_pool.DescriptorPool()
            fresh_pool.Add(_framework_file())
            self.features[key] = Feature(self.served[qualified], fresh_pool, message_factory.MessageFactory(fresh_pool))
        return self.features[key]

    # ---- values ----

    def fill(self, message, values):
        for name, value in values.items():
            self._set(getattr(message, name), value, message.DESCRIPTOR.fields_by_name[name])
        return message

    def _set(self, target, value, field):
        if field.label == field.LABEL_REPEATED:
            for item in value:
                self._assign(target.add(), item)
        else:
            self._assign(target, value)

    def _assign(self, target, value):
        descriptor = target.DESCRIPTOR
        if descriptor.full_name.startswith(FW + ".") and descriptor.name in ("String", "Integer", "Real", "Boolean"):
            target.value = value
        elif descriptor.name.startswith("DataType_"):
            inner = descriptor.fields[0]
            self._set(getattr(target, inner.name), value, inner)
        else:  # a structure: a dict of its elements
            for name, item in value.items():
                self._set(getattr(target, name), item, descriptor.fields_by_name[name])

    @staticmethod
    def plain(message):
        """A SiLA value as Python: basic types unwrapped, structures as dicts, lists as lists;
        a value that is Python already (what get() returns) as it is."""
        if not hasattr(message, "DESCRIPTOR"):
            return message
        descriptor = message.DESCRIPTOR
        if descriptor.full_name.startswith(FW + ".") and "value" in descriptor.fields_by_name:
            return message.value
        out = {}
        for field in descriptor.fields:
            item = getattr(message, field.name)
            out[field.name] = [Client.plain(i) for i in item] if field.label == field.LABEL_REPEATED else Client.plain(item)
        if descriptor.name.startswith("DataType_") or descriptor.name.startswith(("Get_", "Subscribe_")):
            return next(iter(out.values()))
        return out

    # ---- calls ----

    def _rpc(self, feature, method, request, response_class, stream=False, metadata=None):
        path = "/%s/%s" % (feature.service, method)
        make = self.channel.unary_stream if stream else self.channel.unary_unary
        call = make(path, request_serializer=lambda m: m.SerializeToString(),
                    response_deserializer=response_class.FromString)
        try:
            return call(request, metadata=self._metadata(feature, metadata))
        except grpc.RpcError as error:
            raise self.decode(error) from None

    def decode(self, error):
        if error.code() != grpc.StatusCode.ABORTED:
            return error
        sila_error = self.framework["SiLAError"].FromString(base64.b64decode(error.details()))
        kind = sila_error.WhichOneof("error")
        return SilaError(kind, getattr(sila_error, kind), error.code())

    def unary(self, feature, command, metadata=None, **values):
        request = self.fill(feature.message(command + "_Parameters")(), values)
        return self._rpc(feature, command, request, feature.message(command + "_Responses"), metadata=metadata)

    def call(self, qualified, command, metadata=None, **values):
        return self.unary(self.load(qualified), command, metadata=metadata, **values)

    def get(self, qualified, prop, metadata=None):
        """The value of an unobservable property, as Python (see plain())."""
        feature = self.load(qualified)
        if prop not in feature.properties:
            raise KeyError("%s has no property %s; it has %s" % (qualified, prop, ", ".join(sorted(feature.properties))))
        if feature.properties[prop]:
            raise ValueError("%s is an observable property: subscribe(%r, %r) gives its values" % (prop, qualified, prop))
        response = self._rpc(feature, "Get_" + prop, feature.message("Get_%s_Parameters" % prop)(),
                             feature.message("Get_%s_Responses" % prop), metadata=metadata)
        return self.plain(response)

    def subscribe(self, qualified, prop, metadata=None):
        """The stream of values; cancel() ends it."""
        feature = self.load(qualified)
        path = "/%s/Subscribe_%s" % (feature.service, prop)
        call = self.channel.unary_stream(path, request_serializer=lambda m: m.SerializeToString(),
                                         response_deserializer=feature.message("Subscribe_%s_Responses" % prop).FromString)
        return call(feature.message("Subscribe_%s_Parameters" % prop)(), metadata=self._metadata(feature, metadata))

    def start(self, qualified, command, metadata=None, **values):
        """An observable command: its execution UUID and the confirmation."""
        feature = self.load(qualified)
        request = self.fill(feature.message(command + "_Parameters")(), values)
        confirmation = self._rpc(feature, command, request, self.framework["CommandConfirmation"], metadata=metadata)
        return confirmation.commandExecutionUUID.value, confirmation

    def _uuid(self, uuid):
        return self.framework["CommandExecutionUUID"](value=uuid)

    def each(self, stream):
        """The messages of a stream, its SiLA error raised as SilaError."""
        try:
            yield from stream
        except grpc.RpcError as error:
            raise self.decode(error) from None

    def info(self, qualified, command, uuid):
        feature = self.load(qualified)
        return self._rpc(feature, command + "_Info", self._uuid(uuid), self.framework["ExecutionInfo"], stream=True)

    def intermediate(self, qualified, command, uuid):
        feature = self.load(qualified)
        return self._rpc(feature, command + "_Intermediate", self._uuid(uuid),
                         feature.message(command + "_IntermediateResponses"), stream=True)

    def result(self, qualified, command, uuid):
        feature = self.load(qualified)
        return self._rpc(feature, command + "_Result", self._uuid(uuid), feature.message(command + "_Responses"))


def lock_metadata(client, identifier):
    """The metadata that carries a lock identifier, its message made from LockController's definition."""
    feature = client.load("org.silastandard/core/LockController/v1")
    message = feature.message("Metadata_LockIdentifier")()
    message.LockIdentifier.value = identifier
    return [(LOCK_HEADER, message.SerializeToString())]


# What the client must know of SiLAService to ask for its definition: the one
# command, in FDL, as the standard defines it.
SILA_SERVICE_SHAPE = """<Feature xmlns="http://www.sila-standard.org" SiLA2Version="1.0" FeatureVersion="1.0"
  Originator="org.silastandard" Category="core"><Identifier>SiLAService</Identifier>
  <Command><Identifier>GetFeatureDefinition</Identifier><Observable>No</Observable>
  <Parameter><Identifier>FeatureIdentifier</Identifier><DataType><Basic>String</Basic></DataType></Parameter>
  <Response><Identifier>FeatureDefinition</Identifier><DataType><Basic>String</Basic></DataType></Response>
  </Command></Feature>"""


def server_uuid_of_certificate(der):
    """The ASCII of extension 1.3.6.1.4.1.58583 in a DER certificate, found by its encoding."""
    oid = bytes([0x06, 0x08, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x83, 0xC9, 0x57])
    at = der.find(oid)
    if at < 0:
        return None
    rest = der[at + len(oid):]
    if rest[0] == 0x01:  # the critical flag
        rest = rest[3:]
    if rest[0] != 0x04 or rest[1] >= 0x80:
        return None
    return rest[2:2 + rest[1]].decode("ascii")


UUID_PATTERN = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\Z")
