// Serial link.
