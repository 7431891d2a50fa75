#pragma once
// One version of a store's schema, as each engine lists them: the statements that take a store from
// the version before it to this one.

#include <QByteArray>

namespace zvk::fleet {

struct SchemaStep {
    int version = 0;
    QByteArray sql; // one or more statements
};

} // namespace zvk::fleet
