// The downloads window's status panel; it shows nothing until its behaviour is added.
