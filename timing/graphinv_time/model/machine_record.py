"""The machine record of a report (machine.describe and versions.describe
write it), declared for the loader: every field may be absent, as in
reports written before it was recorded, or null where it was not known,
and is otherwise of its kind; other keys (a study's) pass unread. A merged
report's parts ("shards") each name their shard and machine."""

import dataclasses
import typing

from . import schema

declared = schema.declared


def optional_name():
    """A field holding a name or text, null or absent where unknown."""
    return declared(str, absent=None)


def load_average():
    """A field of the three load averages."""
    return declared(list, absent=None, items={"kind": float, "minimum": 0})


@dataclasses.dataclass
class MachinePart:
    """A merged report's part: its shard [I, N] and its machine."""
    shard: list = declared(list)
    machine: dict = declared(dict)


@dataclasses.dataclass
class MachineRecord:
    cpu_model: typing.Optional[str] = optional_name()
    logical_cpus: typing.Optional[int] = declared(int, absent=None, minimum=1)
    affinity: typing.Optional[list] = declared(list, absent=None,
                                               items={"kind": int, "minimum": 0})
    load_at_start: typing.Optional[list] = load_average()
    load_at_end: typing.Optional[list] = load_average()
    kernel: typing.Optional[str] = optional_name()
    distribution: typing.Optional[dict] = declared(dict, absent=None)
    packages: typing.Optional[dict] = declared(dict, absent=None)
    date: typing.Optional[str] = optional_name()
    host: typing.Optional[str] = optional_name()
    slurm: typing.Optional[dict] = declared(dict, absent=None)
    batch: typing.Optional[str] = optional_name()
    ginac_version: typing.Optional[str] = optional_name()
    ginac_library: typing.Optional[str] = optional_name()
    ginac_sha256: typing.Optional[str] = optional_name()
    cln_version: typing.Optional[str] = optional_name()
    cln_library: typing.Optional[str] = optional_name()
    cln_sha256: typing.Optional[str] = optional_name()
    graphinv_version: typing.Optional[str] = optional_name()
    graphinv_path: typing.Optional[str] = optional_name()
    graphinv_sha256: typing.Optional[str] = optional_name()
    batch_margin_percent: typing.Optional[float] = declared(float, absent=None, minimum=0)
    shards: typing.Optional[list] = declared(list, absent=None, items={
        "kind": dict, "fields_of": MachinePart})


MACHINE = {"kind": dict, "fields_of": MachineRecord}
