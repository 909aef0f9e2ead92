// The controller's media wiring: the binder's transfer services, token refreshes and resumed uploads.
