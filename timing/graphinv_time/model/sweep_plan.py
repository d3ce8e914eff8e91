"""The plan of a sweep: every run's name (RunKey), the order the runs are
made in (round r of every slot, algorithm and build before round r + 1,
the columns taking turns), and how the shards deal them; a plan of
millions of runs described, never listed. Mixed into records.Sweep, whose
fields it reads."""

import typing

from .slot_ranges import slot_indexer


class RunKey(typing.NamedTuple):
    """The name of a run in its sweep; runs are counted from 1. `build` is
    the build's name in a sweep of builds side by side, else None."""
    graph: int
    algorithm: str
    slot: int
    run: int
    build: typing.Optional[str] = None


class SweepPlan:
    """The runs a sweep plans and where each stands, from its graphs,
    slots, runs a slot, algorithms, builds (build_names()) and shard."""

    def planned(self):
        """Every run of the sweep as a RunKey, in the order it is made: round
        r of every slot, algorithm and build of a graph before round r + 1,
        so that a burst of load meets them alike."""
        return list(self.iterate_planned())

    def columns(self):
        """The sweep's columns, (algorithm, build), in their canonical order."""
        return [(algorithm, build) for algorithm in self.algorithms
                for build in self.build_names()]

    def turn(self, run, slot_index):
        """How far the columns' order is rotated in a slot's round: by one
        from round to round and from slot to slot, so that every column
        takes every place in the round alike and none is always first."""
        return (run - 1 + slot_index) % len(self.columns())

    def iterate_planned(self, rotated=True, slots=None):
        """The runs of planned(), one at a time; with rotated=False in the
        canonical order, every slot's columns in the same order; of the
        `slots` only (a set), where given."""
        columns = self.columns()
        for graph in range(len(self.graphs)):
            for run in range(1, self.runs_per_slot + 1):
                for slot_index, slot in enumerate(self.slots):
                    if slots is not None and slot not in slots:
                        continue
                    turn = self.turn(run, slot_index) if rotated else 0
                    for algorithm, build in columns[turn:] + columns[:turn]:
                        yield RunKey(graph, algorithm, slot, run, build)

    def runs_per_graph(self):
        """How many runs the sweep plans of each graph."""
        return self.runs_per_slot * len(self.slots) * len(self.columns())

    def position(self):
        """position(key): the index of the run `key` (one of the sweep's) in
        planned(), worked out rather than looked up."""
        slot_index_of, slot_count = slot_indexer(self.slots), len(self.slots)
        columns = {value: index for index, value in enumerate(self.columns())}

        def position(key):
            slot_index = slot_index_of(key.slot)
            index = (key.graph * self.runs_per_slot + key.run - 1) * slot_count + slot_index
            place = (columns[(key.algorithm, key.build)] - self.turn(key.run, slot_index)) % \
                len(columns)
            return index * len(columns) + place
        return position

    def shard_runs(self):
        """The runs of this sweep's shard (I, N), one at a time in planned()
        order, none listed: every N-th of the canonical order from the I-th
        on, so that every machine splits alike and each shard meets every
        graph; every run without a shard. With builds the unit is a slot's
        round of every build, which pairs them; by "slot", every N-th slot's
        runs."""
        if self.shard is None:
            return self.iterate_planned()
        index, count = self.shard
        if self.shard_by == "slot":
            return self.iterate_planned(slots=set(self.slots[index - 1::count]))
        chosen = self.in_shard()
        return (key for key in self.iterate_planned() if chosen(key))

    def canonical_position(self):
        """canonical_position(key): the index of the run `key` in the
        canonical order (iterate_planned(rotated=False)), which shards
        split, worked out."""
        slot_index_of, slot_count = slot_indexer(self.slots), len(self.slots)
        columns = {value: index for index, value in enumerate(self.columns())}

        def position(key):
            index = ((key.graph * self.runs_per_slot + key.run - 1) * slot_count +
                     slot_index_of(key.slot))
            return index * len(columns) + columns[(key.algorithm, key.build)]
        return position

    def in_shard(self):
        """in_shard(key): whether the run `key` of the sweep is one of its
        shard's, worked out from its canonical position."""
        if self.shard is None:
            return lambda key: True
        index, count = self.shard
        if self.shard_by == "slot":
            chosen = set(self.slots[index - 1::count])
            return lambda key: key.slot in chosen
        position, each = self.canonical_position(), len(self.build_names())
        return lambda key: position(key) // each % count == index - 1

    def shard_count(self, graph):
        """How many runs of the graph `graph` the shard holds, counted."""
        if self.shard is None:
            return self.runs_per_graph()
        index, count = self.shard
        if self.shard_by == "slot":
            return len(self.slots[index - 1::count]) * self.runs_per_graph() // len(self.slots)
        each = len(self.build_names())
        units = self.runs_per_graph() // each

        def before(end):  # the units of the shard before the unit `end`
            return (end - index + count) // count
        return (before((graph + 1) * units) - before(graph * units)) * each
