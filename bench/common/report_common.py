"""What the studies' page modules (suite/page.py, peers/page.py,
seeds/page.py, jobs/page.py) share: the median that counts runs over
the limit, a graph's label and the headline's sentence on seconds."""

from graphinv_time.stats import seconds_stats

INFINITY = float("inf")

# Every page's headline ends with this: what does not carry to another batch.
BATCH_SECONDS = ("Seconds on this page are this batch's: the machine moves between batches "
                 "(batches.md measures how far), so they compare only within this page.")


def median_over_limit(times, over):
    """graphinv-time's median (seconds_stats.median) of `times` and `over`
    runs over the limit, each of those counting as longer than any time;
    None for no run at all."""
    return seconds_stats.median(list(times) + [INFINITY] * over)


def label(graph):
    """A graph as the pages name it: "family n=N", or the edge-list file."""
    if graph["family"] == "file":
        return graph["nodes"]
    return f"{graph['family']} n={graph['nodes']}"
