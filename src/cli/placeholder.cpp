// Headless commands.
