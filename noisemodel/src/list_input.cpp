// list_input
