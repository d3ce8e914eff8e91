"""graphinv-time's report/: what is shown: the report's summaries as table, CSV or JSON, figures, progress lines, safe text and how a command ends."""
