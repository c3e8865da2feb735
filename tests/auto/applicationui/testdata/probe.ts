<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>probe</name>
    <message>
        <source>hello</source>
        <translation>translated hello</translation>
    </message>
</context>
</TS>
