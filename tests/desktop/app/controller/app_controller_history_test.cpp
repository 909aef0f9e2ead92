// The controller's chat history browser, message jumps, favourites from chats and providers.
