"""Stand-in for the host application's package, as far as the widget plug-ins use it."""
